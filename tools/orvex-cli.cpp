// orvex-cli: the command-line side of Orvex, for scripting and for
// diagnosing data. It runs on the same plain C++ code as the viewer.

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/C_Global.h"
#include "app/Settings.h"
#include "app/TOrvexError.h"
#include "export/BuildShapeFileName.h"
#include "store/BlockStream.h"
#include "store/TBrlShapeFile.h"
#include "store/TByteStream.h"

namespace {

using namespace Orvex;

constexpr int ExitClean = 0;
constexpr int ExitDecodeIncomplete = 1;
constexpr int ExitError = 2;

// The directory of the running executable, with a trailing separator.
std::string ExecutableDir() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return self.parent_path().string() + "/";
}

// Reference tables and settings, as the viewer's start-up fills them.
void LoadProgramState() {
    FillStateTable();
    FillLayerCatalogue();
    LastLayerIndex = 72;
    const auto messages = LoadSettings();
    for (const auto& message : messages) std::cerr << "orvex-cli: " << message << "\n";
    ProgramDir = ExecutableDir();
}

int Decode(const std::string& source, const std::string& destination) {
    TFileSource input(source);
    TFileSink output(destination);
    TBlockStreamFailure failure;
    const bool clean = DecompressBlockStream(input, output, StreamBlockSize, {}, &failure);
    output.Close();
    if (clean) return ExitClean;
    std::cerr << "orvex-cli: " << source << ": block " << failure.BlockIndex << ": " << failure.Reason;
    if (failure.UclCode != 0) std::cerr << " (UCL code " << failure.UclCode << ")";
    std::cerr << "\n";
    return ExitDecodeIncomplete;
}

int Build(const std::string& shapeStream, const std::string& attributeStream, const std::string& shpFile) {
    TFileSource shapes(shapeStream);
    TFileSource attributes(attributeStream);
    TBrlShapeFile().BuildShapefile(shapes, attributes, shpFile);
    return ExitClean;
}

int BuildDbf(const std::string& attributeStream, const std::string& dbfFile) {
    TFileSource attributes(attributeStream);
    TBrlShapeFile().BuildDbf(attributes, dbfFile);
    return ExitClean;
}

int Name(const std::string& stateName, const std::string& stateFIPS, const std::string& countyName,
         const std::string& countyFIPS, const std::string& abrev) {
    LoadProgramState();
    std::cout << BuildShapeFileName(stateName, stateFIPS, countyName, countyFIPS, abrev) << "\n";
    return ExitClean;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"orvex-cli: decode, rebuild and name TIGER/Line 2006 layers from the command line"};
    app.require_subcommand(1);
    int result = ExitClean;

    std::string source, destination;
    auto* decode = app.add_subcommand(
        "decode", "Decode a compressed block stream file. Exit 0 when it ends cleanly at a block boundary, "
                  "1 when it does not (DST then holds the blocks decoded before the failure)");
    decode->add_option("SRC", source, "compressed block stream")->required();
    decode->add_option("DST", destination, "decoded output")->required();
    decode->callback([&] { result = Decode(source, destination); });

    std::string shapeStream, attributeStream, outFile;
    auto* build = app.add_subcommand("build", "Rebuild a shapefile set from a decoded shape stream and attribute stream");
    build->add_option("SHAPESTREAM", shapeStream, "decoded compact shape stream")->required();
    build->add_option("ATTRSTREAM", attributeStream, "decoded compact attribute stream")->required();
    build->add_option("OUT.shp", outFile, "the .shp to write (its .shx and .dbf are written beside it)")->required();
    build->callback([&] { result = Build(shapeStream, attributeStream, outFile); });

    auto* buildDbf = app.add_subcommand("build-dbf", "Rebuild a lone .dbf from a decoded attribute stream");
    buildDbf->add_option("ATTRSTREAM", attributeStream, "decoded compact attribute stream")->required();
    buildDbf->add_option("OUT.dbf", outFile, "the .dbf to write")->required();
    buildDbf->callback([&] { result = BuildDbf(attributeStream, outFile); });

    std::string stateName, stateFIPS, countyName, countyFIPS, abrev;
    auto* name = app.add_subcommand("name", "Print the export base name of a layer under the stored naming settings");
    name->add_option("STATENAME", stateName)->required();
    name->add_option("STATEFIPS", stateFIPS)->required();
    name->add_option("COUNTYNAME", countyName)->required();
    name->add_option("COUNTYFIPS", countyFIPS)->required();
    name->add_option("ABREV", abrev)->required();
    name->callback([&] { result = Name(stateName, stateFIPS, countyName, countyFIPS, abrev); });

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return ExitError;
    } catch (const std::exception& error) {
        std::cerr << "orvex-cli: " << error.what() << "\n";
        return ExitError;
    }
    return result;
}
