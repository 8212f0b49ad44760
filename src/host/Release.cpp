// The release this library was built as, carried in the shipped file so
// that a library found on a recorder says which one it is:
//   strings libtavpi.so | grep 'TavPI release'
// The recorder itself is told another number: the module list's Version,
// which stays the same from one release to the next.
[[gnu::used]] static const char release[] = "TavPI release " TAV_RELEASE;
