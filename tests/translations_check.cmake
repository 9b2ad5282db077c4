# Fails when a text of the console has no translation, or when a .ts file under version control is
# behind the sources: lupdate reads the sources into a copy of each .ts file, which must then equal
# the file, and lrelease must find every text of it translated and finished.
# Arguments: LUPDATE, LRELEASE (the tools), SOURCE (the source folder), DIRS (the folders read, a
# list), TS_FILES (a list), WORK (a folder for the copies).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(problems "")
foreach(ts IN LISTS TS_FILES)
  get_filename_component(name ${ts} NAME)
  set(copy ${WORK}/${name})
  configure_file(${ts} ${copy} COPYONLY)
  execute_process(COMMAND ${LUPDATE} -locations none -no-obsolete -I ${SOURCE} ${DIRS} -ts ${copy}
                  WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # A tr() that lupdate cannot place (a class without Q_OBJECT, a text that is not a literal) would
  # never be translated: its warning fails the check too.
  if(NOT rc EQUAL 0 OR err MATCHES "[Ww]arning|[Ee]rror")
    string(APPEND problems "${name}: lupdate: ${err}\n")
  endif()
  file(READ ${ts} committed)
  file(READ ${copy} updated)
  if(NOT committed STREQUAL updated)
    string(APPEND problems "${name} is not up to date with the sources: build the target update_translations "
                           "and translate what it adds\n")
  endif()
  execute_process(COMMAND ${LRELEASE} ${copy} -qm ${WORK}/${name}.qm
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND problems "${name}: lrelease: ${out}${err}\n")
  endif()
  string(REGEX MATCH "Generated ([0-9]+) translation" generated "${out}")
  string(REGEX MATCH "([0-9]+) unfinished" unfinished "${out}")
  set(unfinished "${CMAKE_MATCH_1}")
  string(REGEX MATCH "Ignored ([0-9]+) untranslated" untranslated "${out}")
  set(untranslated "${CMAKE_MATCH_1}")
  if(NOT generated OR (unfinished AND NOT unfinished EQUAL 0) OR (untranslated AND NOT untranslated EQUAL 0))
    string(REGEX MATCHALL "<source>[^<]*</source>[ \t\r\n]*(<[a-z]+>[^<]*</[a-z]+>[ \t\r\n]*)*<translation type=\"unfinished\""
           missing "${updated}")
    set(texts "")
    foreach(entry IN LISTS missing)
      string(REGEX REPLACE "<source>([^<]*)</source>.*" "\\1" entry "${entry}")
      string(APPEND texts "  ${entry}\n")
    endforeach()
    string(APPEND problems "${name}: ${out}Texts without a translation:\n${texts}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
message(STATUS "Every text has its translation")
