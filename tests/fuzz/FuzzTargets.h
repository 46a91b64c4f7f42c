#pragma once

#include <cstddef>
#include <cstdint>

// The readers that take outside input, each as one function of a byte string: libFuzzer
// drives them in the USWS_FUZZ build, and the ordinary tests replay the corpora of
// tests/fuzz/corpus/ through the same functions. A function returns 0; a broken promise
// aborts (so that the fuzzer reports it) and a crash is a crash.
int fuzzSettingsFile(const uint8_t* data, size_t size);
int fuzzTemplateText(const uint8_t* data, size_t size);
int fuzzBracketNotation(const uint8_t* data, size_t size);
int fuzzFr3Reader(const uint8_t* data, size_t size);
int fuzzCallMessage(const uint8_t* data, size_t size);
int fuzzSerialBytes(const uint8_t* data, size_t size);
int fuzzAnnotationFile(const uint8_t* data, size_t size);
int fuzzAnalyzeHeader(const uint8_t* data, size_t size);
int fuzzDicomReader(const uint8_t* data, size_t size);
int fuzzUploadQueue(const uint8_t* data, size_t size);
int fuzzDicomQueueRow(const uint8_t* data, size_t size);

// Aborts with the condition's text when it does not hold.
#define FUZZ_ASSERT(condition)                                                                     \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fuzzFailed(#condition, __FILE__, __LINE__);                                            \
    } while (false)

[[noreturn]] void fuzzFailed(const char* condition, const char* file, int line);
