// The editors' description files of the frei0r plug-ins, all written from
// one table that is read from the plug-in itself (its parameters and the
// effect's settings schema), so that they cannot disagree with it: MLT's
// metadata (YAML), Kdenlive's effect and composition files (XML) and, for
// the long effects, Shotcut's filter files (QML).
#ifndef VLM_FREI0R_EDITORFILES_H
#define VLM_FREI0R_EDITORFILES_H

#include "vlmf0r.h"

#include <string>
#include <vector>

namespace vlmf0r {

enum class ParamKind {
    Progress,    // 0 ... 1 over the effect
    Length,      // frames
    FrameRate,   // frames per second of the host's frame time
    PixelAspect, // pixel width / height
    Integer,
    Number,
    Switch,
    Colour,
    Choice,
    Text,
    Font,  // a text that names a font
    Tuple, // "x,y,z": several numbers in one text
};

struct ParamRow {
    std::string name, title, help, unit; // unit: "frames", "°", "%", or empty
    ParamKind kind = ParamKind::Number;
    int frei0rType = F0R_PARAM_DOUBLE;
    double minimum = 0, maximum = 0; // numbers and the elements of a tuple
    int count = 1;                   // elements of a tuple
    std::string defaultText;         // "6", "1", "up", "#FFFFFF", "0,1,-2", a text
    std::vector<std::string> choices;
};

struct EffectTable {
    std::string plugin;  // "vlm_tiles1", the plug-in's file name
    std::string service; // "frei0r.vlm_tiles1", MLT's name of it
    std::string effect, title, description;
    bool transition = false;
    std::vector<ParamRow> rows; // in the plug-in's parameter order
};

// The table of a loaded plug-in, named by its file name ("vlm_tiles1").
EffectTable tableOf(const VlmF0rPlugin *plugin, const std::string &pluginName);

// The files' text.
std::string mltMetadata(const EffectTable &t);
std::string kdenliveXml(const EffectTable &t);
std::string shotcutMeta(const EffectTable &t);
std::string shotcutUi(const EffectTable &t);

// Where each file goes under a data folder (PREFIX/share): the folders MLT
// 7, Kdenlive and Shotcut read.
std::string mltMetadataPath(const EffectTable &t); // mlt-7/frei0r/filter_frei0r.NAME.yml
std::string kdenlivePath(const EffectTable &t);    // kdenlive/effects/NAME.xml
std::string shotcutFolder(const EffectTable &t);   // shotcut/qml/filters/NAME
bool hasShotcutFiles(const EffectTable &t);        // Shotcut takes filters only

// Writes every file of the table under `shareDir`; false (with the file
// and the reason in `error`) when one cannot be written.
bool writeEditorFiles(const EffectTable &t, const std::string &shareDir, std::string *error);

} // namespace vlmf0r

#endif
