// Fontconfig and pango keep their font caches for the life of the process;
// the leak checker would report them after every test that draws text.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:"
           "libpangocairo-1.0.so\n";
}
