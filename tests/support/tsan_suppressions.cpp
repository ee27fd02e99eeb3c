// Linked into every program of a -DQORVANE_TSAN=ON build, so each one
// starts with these suppressions whatever its environment (the tests run
// the shipped binary with a clean one). GLib, GObject, GIO and libsecret
// (the credential store's way to the Secret Service) come from the system
// without instrumentation: the sanitizer sees their threads' plain memory
// accesses and some of their locks, but not the atomics and futexes that
// order them, and reports races and lock faults inside them. A report with
// a frame of ours below theirs is still made.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n"
         "called_from_lib:libgio-2.0.so\n"
         "called_from_lib:libsecret-1.so\n"
         "race:libglib-2.0.so\n"
         "race:libgobject-2.0.so\n"
         "race:libgio-2.0.so\n"
         "race:libsecret-1.so\n"
         "mutex:libgobject-2.0.so\n"
         "deadlock:libgobject-2.0.so\n";
}
