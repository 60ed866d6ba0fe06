// Fuzzes the configuration loader with whole files: the XML reader and the loader's handlers must take any
// bytes without crashing, reading out of bounds or leaking what they made. Each input is loaded into a fresh
// configuration object, which releases everything again.
//
// Nothing connects anywhere: the route table is empty, so each controller's connect fails at once, and
// sessions connect only on first use, which a load never is.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/CPdOpcClientConfig.h"
#include "exchange/CPdOpcClientFactory.h"
#include "platform/rix/RixLog.h"

namespace {

std::string g_path;
std::wstring g_widePath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("PDOPC_RIX_ROUTES", "/dev/null", 1);
    RixSetLogSink([](const std::string&) {});
    char name[] = "/tmp/fuzz_config_loaderXXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    g_path = name;
    g_widePath.assign(g_path.begin(), g_path.end());
    std::atexit([] { std::remove(g_path.c_str()); });
    g_ClientFactory.Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(g_path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    CPdOpcClientConfig config;
    if (config.LoadCurrentConfigXML(g_widePath) != 0) __builtin_trap();  // a parse never fails the load
    return 0;
}
