// One parse of one document: feeds the file to expat and turns expat's callbacks into handler calls.
#pragma once

#include "platform/sax/SaxInterfaces.h"

// Parses the local file at `path`, calling `content` (may be null) for the events and `errors` (may be null)
// for the error that stops the parse. Returns as ISAXXMLReader::parseURL does. An exception that a handler
// throws stops the parse and is passed on to the caller after the parser has been freed.
HRESULT SaxParseFile(const WCHAR* path, ISAXContentHandler* content, ISAXErrorHandler* errors);
