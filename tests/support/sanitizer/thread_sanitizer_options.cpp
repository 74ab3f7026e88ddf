// Linked into every test program. The system's HTTP library (used by the loopback test
// servers and the browser bridge) is compiled without the thread sanitizer: the
// sanitizer cannot see the library's own synchronisation between its worker threads
// and reports their traffic as races. Reports from inside that library alone are
// suppressed; races in our code are still reported. Other builds ignore this function.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
