# The initial flags of a build type, read by project() after the compiler's
# own defaults are set (CMAKE_USER_MAKE_RULES_OVERRIDE_CXX), so that they
# replace them; a value given on the command line still wins over both.
# Release: -O2, the assertions off.
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
