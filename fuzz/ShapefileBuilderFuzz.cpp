// Builds a shapefile set from a compact shape stream and a compact attribute
// stream taken from the input (see SplitInTwo), through the builder and
// shapelib's buffered file hooks, in a scratch folder emptied after every
// input; then a lone .dbf from the attribute stream. Whatever the builder
// accepts, shapelib must read back whole.
#include <cstddef>
#include <cstdint>

#include "app/TOrvexError.h"
#include "fuzz/TFuzzInput.h"
#include "store/TBrlShapeFile.h"
#include "store/TByteStream.h"
#include "store/TShapelibHandles.h"

namespace {

using namespace Orvex;
using Fuzz::Check;

void CheckShapefileReadsBack(const std::filesystem::path& shp) {
    TShpHandle handle(SHPOpen(shp.c_str(), "rb"));
    Check(handle != nullptr, "shapelib cannot open the built .shp");
    int count = 0, type = 0;
    SHPGetInfo(handle.get(), &count, &type, nullptr, nullptr);
    Check(type == SHPT_POINT || type == SHPT_ARC || type == SHPT_POLYGON,
          "the built .shp has a type other than point, arc or polygon");
    for (int s = 0; s < count; ++s) {
        TShpObject object(SHPReadObject(handle.get(), s));
        Check(object != nullptr, "shapelib cannot read a built shape back");
        Check(object->nSHPType == type, "a built shape is not of the file's type");
    }
}

void CheckDbfReadsBack(const std::filesystem::path& dbf) {
    TDbfHandle handle(DBFOpen(dbf.c_str(), "rb"));
    Check(handle != nullptr, "shapelib cannot open the built .dbf");
    const int records = DBFGetRecordCount(handle.get()), fields = DBFGetFieldCount(handle.get());
    for (int r = 0; r < records; ++r)
        for (int f = 0; f < fields; ++f)
            Check(DBFReadStringAttribute(handle.get(), r, f) != nullptr, "a cell of the built .dbf cannot be read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fuzz::TScratchFolder scratch("orvex-builder-fuzz");
    const auto [shapes, attributes] = Fuzz::SplitInTwo(data, size);
    const auto shp = scratch.Path() / "LKA_06_001.shp";
    try {
        TMemorySource shapeSource(shapes), attributeSource(attributes);
        TBrlShapeFile().BuildShapefile(shapeSource, attributeSource, shp);
        CheckShapefileReadsBack(shp);
        CheckDbfReadsBack(scratch.Path() / "LKA_06_001.dbf");
    } catch (const TOrvexError&) {
        // Malformed streams are refused, which is what they should be.
    }
    scratch.Empty();
    try {
        TMemorySource attributeSource(attributes);
        TBrlShapeFile().BuildDbf(attributeSource, scratch.Path() / "ALT_06_001.dbf");
        CheckDbfReadsBack(scratch.Path() / "ALT_06_001.dbf");
    } catch (const TOrvexError&) {
    }
    scratch.Empty();
    return 0;
}
