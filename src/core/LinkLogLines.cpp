#include "core/LinkLogLines.h"

#include <string>

#include "core/CPdOpcLogger.h"
#include "platform/rix/RixLog.h"

void CopyLinkLinesToLogFile() {
    // The file only: standard error has the line already, and standard output is the terminal's too.
    RixSetLogCopy([](const std::string& text) {
        if ((g_Logger.GetMode() & 2) == 0) return;
        g_Logger.AppendToFile(("pdrix: " + text + "\r\n").c_str());
    });
}
