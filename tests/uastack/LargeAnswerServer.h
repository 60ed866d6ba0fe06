// A FakeServer script of one plain session (no security, anonymous) whose answers may be as large as a message
// can be: the namespace array, the value of every other node and a method's output are arrays of as many empty
// strings as asked, or a value is one String of many bytes. Large answers go in chunks that fit the client's
// receive buffer. Get-node-handle reads (NodeClass, DataType, ValueRank, ArrayDimensions) describe a
// one-dimensional String array; RegisterNodes answers the nodes it was given.
#pragma once

#include <cstddef>
#include <string>

#include "uastack/FakeServer.h"

namespace pdtest {

struct LargeAnswers {
    // Entries of the namespace array: the standard namespace, kLargeAnswerNamespace, then empty strings.
    size_t namespaceEntries = 2;
    // Elements of a Value read (a String array); 0 answers valueBytes instead.
    size_t valueElements = 0;
    // Bytes of the String value a Value read answers when valueElements is 0.
    size_t valueBytes = 4;
    // Elements of the String array that a method call answers as its only output.
    size_t outputElements = 1;
};

constexpr const char* kLargeAnswerNamespace = "urn:pdopcclient:large-answers";

FakeServer::Script LargeAnswerScript(LargeAnswers answers);

}  // namespace pdtest
