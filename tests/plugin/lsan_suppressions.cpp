// Known leaks outside this project, for LeakSanitizer builds: glibc's newlocale leaks the list
// of locale folders it makes from LOCPATH, which the German-locale tests set.

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n"
           "leak:__argz_create_sep\n";
}
