// The XML reader's class (CLSID_SAXXMLReader).
#pragma once

#include "platform/sax/SaxInterfaces.h"

HRESULT SaxXmlReaderCreate(REFIID riid, void** ppv);
