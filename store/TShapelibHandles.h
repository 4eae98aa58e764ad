#pragma once

#include <shapefil.h>

#include <memory>

namespace Orvex {

// Owners of shapelib's C handles, so that every early exit closes them.
// Closing through the owner is for error paths; a path that must know
// whether the final write-out worked closes explicitly (SHPClose(p.release())).

struct TShpCloser {
    void operator()(SHPHandle handle) const noexcept {
        if (handle) SHPClose(handle);
    }
};
using TShpHandle = std::unique_ptr<SHPInfo, TShpCloser>;

struct TDbfCloser {
    void operator()(DBFHandle handle) const noexcept {
        if (handle) DBFClose(handle);
    }
};
using TDbfHandle = std::unique_ptr<DBFInfo, TDbfCloser>;

struct TShpObjectDestroyer {
    void operator()(SHPObject* object) const noexcept {
        if (object) SHPDestroyObject(object);
    }
};
using TShpObject = std::unique_ptr<SHPObject, TShpObjectDestroyer>;

}  // namespace Orvex
