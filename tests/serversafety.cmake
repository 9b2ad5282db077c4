# What reaches a server the programs connect to, what their messages show of a connection string,
# and what a restore onto the server would change; the restores on the private server only. An
# impostor server in the test listens on 127.0.0.1.
find_package(Qt6 REQUIRED COMPONENTS Network)
qx_test(tst_serversafety qx_archive qx_data qx_db Qt6::Network SQLite::SQLite3)
add_dependencies(tst_serversafety qxadmin)
qx_server_test(tst_serversafety)
