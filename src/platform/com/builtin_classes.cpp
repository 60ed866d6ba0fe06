#include "platform/com/builtin_classes.h"

// Each platform component adds its classes here, so that linking the platform library brings them along.
void PdRegisterBuiltinClasses(PdClassSink add, void* context) {
    (void)add;
    (void)context;
}
