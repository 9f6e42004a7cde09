# Sets QUORVEL_REVISION to the source revision: the git commit when the sources are a git checkout,
# a fixed text otherwise. Read at configure time, so that a new commit rebuilds nothing until the next
# configure, and then only the files that use it.

set(QUORVEL_REVISION "unversioned")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE commit
    RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(status EQUAL 0 AND NOT commit STREQUAL "")
    set(QUORVEL_REVISION ${commit})
  endif()
endif()
