// The COM support wrappers in one include: exceptions, interface smart pointers, CComBSTR, CComVariant and
// the text conversions.
#pragma once

#include "platform/atl/ComBSTR.h"
#include "platform/atl/ComPtr.h"
#include "platform/atl/ComVariant.h"
#include "platform/atl/Conversions.h"
#include "platform/atl/Exceptions.h"
#include "platform/atl/IidOf.h"
