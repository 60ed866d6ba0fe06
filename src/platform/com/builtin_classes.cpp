#include "platform/com/builtin_classes.h"

#include "platform/rix/PdClient.h"
#include "platform/rix/PdRixServer.h"
#include "platform/rix/RixInterfaces.h"
#include "platform/sax/SaxReader.h"

// Each platform component adds its classes here, so that linking the platform library brings them along.
void PdRegisterBuiltinClasses(PdClassSink add, void* context) {
    add(CLSID_PdRixServer, PdRixServerCreate, context);
    add(CLSID_PdClient, PdClientCreate, context);
    add(CLSID_SAXXMLReader, SaxXmlReaderCreate, context);
}
