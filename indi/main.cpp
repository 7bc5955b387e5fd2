// The driver's one device and, for libindi before 2.0, the entry points its dispatcher calls.
#include <indidevapi.h>
#include <indiversion.h>

#include <memory>

#include "vexa_telescope.h"

namespace {
// The single driver object, built when the library loads. Each entry point below forwards to it
// unchanged, so calls for any device name reach this one telescope, whose handlers compare the
// name themselves.
std::unique_ptr<vexa::indi::VexaTelescope> telescope = std::make_unique<vexa::indi::VexaTelescope>();
}

#if !defined(INDI_VERSION_MAJOR) || INDI_VERSION_MAJOR < 2
// Compiled only for libindi before 2.0, or when no version macro is defined.
void ISGetProperties(const char* dev) { telescope->ISGetProperties(dev); }
void ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) {
    telescope->ISNewSwitch(dev, name, states, names, n);
}
void ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    telescope->ISNewText(dev, name, texts, names, n);
}
void ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) {
    telescope->ISNewNumber(dev, name, values, names, n);
}
void ISNewBLOB(const char* dev, const char* name, int sizes[], int blobsizes[], char* blobs[], char* formats[],
               char* names[], int n) {
    telescope->ISNewBLOB(dev, name, sizes, blobsizes, blobs, formats, names, n);
}
void ISSnoopDevice(XMLEle* root) { telescope->ISSnoopDevice(root); }
#endif
