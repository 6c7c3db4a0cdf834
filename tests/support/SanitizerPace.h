#pragma once
// How many times slower a sanitizer build runs what a test times: the thread
// checker slows the adapter several times over, more on a machine of two
// processors that runs other tests beside. A test's bound on how promptly
// the program does something is the plain build's bound times this, so that
// it still catches a program that hangs or waits for nothing.

namespace testsupport {

#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerPace = 4;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSanitizerPace = 2;
#else
constexpr int kSanitizerPace = 1;
#endif

}  // namespace testsupport
