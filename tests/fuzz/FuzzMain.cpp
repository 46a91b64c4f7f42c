// One libFuzzer program per reader: USWS_FUZZ_TARGET names the function.
#include "FuzzTargets.h"

#include <QGuiApplication>

#include <cstdlib>
#include <iconv.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Fonts and pictures of templates need a GUI application, never a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    // Keeps glibc's GBK module loaded: otherwise every conversion maps and unmaps it, and
    // that, not the readers, is what the fuzzer would spend its time on.
    struct KeepGbk
    {
        iconv_t decoder = iconv_open("UTF-8", "GBK");
        iconv_t encoder = iconv_open("GBK", "UTF-16LE");
        ~KeepGbk()
        {
            iconv_close(decoder);
            iconv_close(encoder);
        }
    };
    static KeepGbk keep;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return USWS_FUZZ_TARGET(data, size);
}
