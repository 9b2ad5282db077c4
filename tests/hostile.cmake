# Texts and numbers a student wrote into the shared database to harm the console.
qx_test(tst_hostile qx_data qx_db qx_ui Qt6::Widgets)
add_dependencies(tst_hostile qxadmin)
