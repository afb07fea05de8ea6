#pragma once
// The sanitizer settings of our test programs, built in so that running a program by
// hand checks the same as CTest does: leaks on, the first undefined behaviour stops
// the run. Include it in one file of each program (the one with main). The leak
// suppressions (KW_LSAN_SUPPRESSIONS) name only leaks inside system libraries.

#if defined(__SANITIZE_ADDRESS__)
#define KW_ASAN_ON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KW_ASAN_ON 1
#endif
#endif

#ifdef KW_ASAN_ON
extern "C" const char* __asan_default_options() {
    return "detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1";
}
extern "C" const char* __lsan_default_options() {
#ifdef KW_LSAN_SUPPRESSIONS
    return "suppressions=" KW_LSAN_SUPPRESSIONS ":print_suppressions=0";
#else
    return "print_suppressions=0";
#endif
}
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}
#endif
