# Prints the stub's size against its budget and fails the build when it is over.
file(SIZE ${FILE} size)
math(EXPR kib "${size} / 1024")
get_filename_component(name ${FILE} NAME)
message(STATUS "${name}: ${size} bytes (${kib} KiB of a ${LIMIT}-byte budget)")
if(size GREATER LIMIT)
  message(FATAL_ERROR "${name} is ${size} bytes, over its budget of ${LIMIT}")
endif()
