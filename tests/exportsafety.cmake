# Exports that a spreadsheet, a PDF reader or a full disk could turn against the teacher.
qx_test(tst_exportsafety qx_db qx_export)
add_dependencies(tst_exportsafety qxadmin)
qx_locale_tests(tst_exportsafety)
