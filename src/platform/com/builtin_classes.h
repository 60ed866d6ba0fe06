// The in-process classes that the platform's components provide (controller-protocol server and client,
// XML reader). The class table asks for them once, when it is first used.
#pragma once

#include "platform/com/com.h"

typedef void (*PdClassSink)(REFCLSID clsid, PdClassCreator creator, void* context);
void PdRegisterBuiltinClasses(PdClassSink add, void* context);
