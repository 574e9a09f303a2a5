// The editors' description files, from one table read from the plug-in.
#include "editorfiles.h"

#include "fileutil.h"

#include "vlmhost/hostcolour.h"
#include "vlmhost/operator.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vlmf0r {

namespace {

// "startHoldPercent" -> "Start hold percent".
std::string titleOf(const std::string &name) {
    // Capitals are split one by one, so "tiltX" gives "Tilt x" and "useRGB" gives "Use r g b". The
    // cast to unsigned char matters because toupper and isupper are undefined for negative values,
    // which a plain char may hold.
    std::string t;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (i == 0)
            t += static_cast<char>(std::toupper(c));
        else if (std::isupper(c)) {
            t += ' ';
            t += static_cast<char>(std::tolower(c));
        } else
            t += static_cast<char>(c);
    }
    return t;
}

// The size test has to come first: with a tail longer than the text the unsigned subtraction would
// wrap round and compare would throw.
bool endsWith(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The unit the help text names at its end ("tilt ..., degrees").
std::string unitOf(const std::string &help) {
    // Degrees, frames and positions count only as the very end of the help text, while percent may
    // be followed by more words, as in "hold, percent of the length". Help without such a phrase
    // yields an empty unit, which the writers below take as none.
    if (endsWith(help, ", degrees"))
        return "°";
    if (endsWith(help, ", frames"))
        return "frames";
    if (endsWith(help, ", positions"))
        return "positions";
    if (help.find(", percent") != std::string::npos)
        return "%";
    return {};
}

// Nine significant digits are enough to tell two single-precision values apart, and trailing zeros
// are dropped: 25.0 becomes "25" and 0.25 stays "0.25". From 1e9 upwards the text takes the
// exponent form.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// Tells a font setting from other texts by its name alone, case-sensitively: "fontName" qualifies,
// "fontSize" does not. The result decides whether the editors offer a font chooser or a plain
// line.
bool isFont(const SettingsSchemaField &f) {
    const std::string name = f.name;
    return name.find("font") != std::string::npos && endsWith(name, "Name");
}

// Merges two sources into one row: the frei0r description gives name, help and type, the effect's
// schema gives kind, range and default. The three writers work from the row alone, so whatever an
// editor needs to know has to be settled here.
ParamRow rowOf(const VlmF0rPlugin *plugin, int index) {
    // Zeroed so that a name or explanation the call leaves unset reads as null and becomes an
    // empty text.
    f0r_param_info_t info{};
    vlmf0rParamInfo(plugin, &info, index);
    ParamRow r;
    r.name = info.name ? info.name : "";
    r.help = info.explanation ? info.explanation : "";
    r.frei0rType = info.type;
    r.title = titleOf(r.name);
    r.unit = unitOf(r.help);
    // A null field marks a parameter that does not come from the effect's schema; its row is
    // filled by index and returned early.
    const SettingsSchemaField *f = vlmf0rParamField(plugin, index);
    if (!f) {
        // The adapter's own parameters (vlmf0r.h).
        switch (index) {
        // The default of -1 lies at the lower end of the range. The MLT and Shotcut writers put
        // their own values for this parameter instead of this text.
        case 0:
            r.kind = ParamKind::Progress;
            r.minimum = -1, r.maximum = 1, r.defaultText = "-1";
            break;
        case 1:
            r.kind = ParamKind::Length;
            r.minimum = 1, r.maximum = VLMF0R_MAX_LENGTH;
            r.defaultText = std::to_string(VLMF0R_DEFAULT_LENGTH);
            r.unit = "frames";
            break;
        case 2:
            r.kind = ParamKind::FrameRate;
            r.minimum = 1, r.maximum = 1000, r.defaultText = "25";
            r.unit = "fps";
            break;
        default:
            r.kind = ParamKind::PixelAspect;
            r.minimum = 0.25, r.maximum = 4, r.defaultText = "1";
            break;
        }
        return r;
    }
    // The values a new instance of the plug-in starts from (the effect's
    // new-settings defaults); the schema's where the plug-in has none.
    const char *startText = vlmf0rParamDefault(plugin, index);
    // An empty start text means the plug-in offers no default, and each kind below then falls back
    // to the schema's value.
    const std::string start = startText ? startText : "";
    r.minimum = f->minimum, r.maximum = f->maximum;
    r.count = static_cast<int>(f->count);
    // The count is tested before the type, so several elements make a tuple whatever their type
    // is. Without a start text the one schema default is repeated: three elements with default 0
    // give "0,0,0".
    if (f->count > 1) {
        r.kind = ParamKind::Tuple;
        r.defaultText = start;
        if (r.defaultText.empty())
            for (uint32_t i = 0; i < f->count; ++i)
                r.defaultText += (i ? "," : "") + number(f->defaultValue);
        return r;
    }
    // This serves numbers and integers as it stands; the other kinds replace it below where their
    // editors need another form.
    r.defaultText = start.empty() ? number(f->defaultValue) : start;
    switch (f->type) {
    case SCHEMA_BOOL:
        r.kind = ParamKind::Switch;
        r.minimum = 0, r.maximum = 1;
        // Normalised to "1" or "0", the form the writers and the Shotcut check box compare
        // against. A start text counts as on only when it is exactly "true"; without one, a schema
        // default other than zero is on.
        r.defaultText = (start.empty() ? f->defaultValue != 0 : start == "true") ? "1" : "0";
        break;
    case SCHEMA_COLOUR_RGB:
    case SCHEMA_COLOUR_YUVA: {
        r.kind = ParamKind::Colour;
        // Seven characters keep the RGB part alone, so "#2040C0FF" is stored as "#2040C0".
        if (start.size() >= 7 && start[0] == '#') {
            r.defaultText = start.substr(0, 7);
            break;
        }
        // A stored word ("0xYYUUVVAA") or none: the schema's word as RGB.
        uint32_t word = static_cast<uint32_t>(f->defaultValue);
        // Stored YUVA has to go through the host's colour matrix first, because the text below is
        // cut from a word with RGB in its upper three bytes.
        if (f->type == SCHEMA_COLOUR_YUVA)
            word = colourYuvaToRgb(word, colourMatrix());
        char buf[16];
        // The shift drops the lowest byte and the padding keeps leading zeros: 0x2040C0FF gives
        // "#2040C0" and 0x0000FF00 gives "#0000FF". Kdenlive's colour conversion relies on these
        // six digits.
        std::snprintf(buf, sizeof buf, "#%06X", word >> 8);
        r.defaultText = buf;
        break;
    }
    case SCHEMA_CHOICE: {
        r.kind = ParamKind::Choice;
        // The list ends at a null pointer, and a missing list leaves the choices empty.
        for (int i = 0; f->choices && f->choices[i]; ++i)
            r.choices.push_back(f->choices[i]);
        // The schema's default is an index into the list. With choices "left" and "right", 1 gives
        // "right"; an index past the end gives an empty default.
        const size_t d = static_cast<size_t>(f->defaultValue);
        if (start.empty())
            r.defaultText = d < r.choices.size() ? r.choices[d] : "";
        break;
    }
    case SCHEMA_TEXT:
    case SCHEMA_TEXT16:
        r.kind = isFont(*f) ? ParamKind::Font : ParamKind::Text;
        if (start.empty() && f->defaultText)
            r.defaultText = f->defaultText;
        break;
    case SCHEMA_FLOAT:
        r.kind = ParamKind::Number;
        break;
    // Types not named above are treated as whole numbers, with the default text set before the
    // switch.
    default:
        r.kind = ParamKind::Integer;
        break;
    }
    return r;
}

// ---------------------------------------------------------------- MLT

// A YAML double-quoted text.
std::string yq(const std::string &text) {
    // Quotes and backslashes are escaped, and a line break becomes a space so that the text stays
    // on one line of the YAML file. The surrounding quotes are part of the result, so callers add
    // none.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c == '\n' ? ' ' : c;
    }
    return out + "\"";
}

// Writes one item of the parameters list. The dash sits at two spaces and the keys at four, and
// YAML reads the nesting from those columns, so added keys must keep the indentation.
std::string mltParam(const ParamRow &r) {
    std::string m = "  - identifier: " + yq(r.name) + "\n    title: " + yq(r.title) +
                    "\n    description: " + yq(r.help) + "\n    mutable: yes\n";
    // Range lines are added by the numeric kinds alone; a tuple states its limits in words
    // instead.
    auto range = [&] {
        return "    minimum: " + number(r.minimum) + "\n    maximum: " + number(r.maximum) + "\n";
    };
    switch (r.kind) {
    case ParamKind::Progress:
        // The default is written as 0 here and not taken from the row. Animation is switched on
        // because the position in the effect changes over time, given as keyframes.
        m += "    type: float\n" + range() +
             "    default: 0\n    animation: yes\n"
             "    widget: spinner\n";
        break;
    case ParamKind::Length:
    case ParamKind::Integer:
        m += "    type: integer\n" + range() + "    default: " + r.defaultText +
             "\n    widget: spinner\n";
        break;
    case ParamKind::Number:
    case ParamKind::FrameRate:
    case ParamKind::PixelAspect:
        m += "    type: float\n" + range() + "    default: " + r.defaultText +
             "\n    widget: spinner\n";
        break;
    case ParamKind::Switch:
        m += "    type: boolean\n    default: " + r.defaultText + "\n    widget: checkbox\n";
        break;
    case ParamKind::Colour:
        // The quotes are needed: an unquoted # after a space starts a YAML comment, and the
        // default would be lost.
        m += "    type: color\n    default: " + yq(r.defaultText) + "\n    widget: color\n";
        break;
    case ParamKind::Choice:
        m += "    type: string\n    default: " + yq(r.defaultText) + "\n    values:\n";
        // The values are the effect's own choice names, unchanged, since the chosen text is what
        // gets passed back. Their dashes sit deeper than the key that owns them.
        for (const std::string &c : r.choices)
            m += "      - " + yq(c) + "\n";
        m += "    widget: combo\n";
        break;
    case ParamKind::Font:
        m += "    type: string\n    default: " + yq(r.defaultText) + "\n    widget: font\n";
        break;
    case ParamKind::Text:
        m += "    type: string\n    default: " + yq(r.defaultText) + "\n    widget: text\n";
        break;
    case ParamKind::Tuple:
        // Elements' range in the description: MLT's ranges are of numbers.
        m += "    type: string\n    default: " + yq(r.defaultText) + "\n    format: " +
             yq(std::to_string(r.count) + " numbers, each " + number(r.minimum) + " ... " +
                number(r.maximum) + ", separated by commas") +
             "\n    widget: text\n";
        break;
    }
    if (!r.unit.empty())
        m += "    unit: " + yq(r.unit) + "\n";
    return m;
}

// ---------------------------------------------------------------- Kdenlive

std::string xq(const std::string &text) {
    // Serves both attribute values and element text. A line break is written as a character
    // reference because an XML parser turns a literal one inside an attribute into a space.
    // Apostrophes can stay, as the attributes here use double quotes.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\n':
            out += "&#10;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Changes the first letter for display: "left" is shown as "Left". Labels must not be stored as
// values, since the filter is given the original spelling.
std::string labelOf(const std::string &choice) {
    std::string s = choice;
    if (!s.empty())
        s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// "#RRGGBB" as Kdenlive keeps colours, 0xRRGGBBAA.
std::string kdenliveColour(const std::string &rgb) {
    // Skips the # and appends full opacity, so "#2040C0" becomes "0x2040C0ff". It counts on the
    // seven-character text that rowOf makes for colours.
    return "0x" + rgb.substr(1, 6) + "ff";
}

// Each kind sets the opening tag in head without its closing bracket, while inner collects the
// child elements; the last line joins the two. A new kind must therefore leave the bracket off.
std::string kdenliveParam(const ParamRow &r) {
    const std::string name = "name=\"" + xq(r.name) + "\"";
    std::string head;
    std::string inner = "        <name>" + xq(r.title) + "</name>\n";
    // The leading space separates number and unit in the editor's field, as in "5 frames".
    const std::string suffix = r.unit.empty() ? "" : " suffix=\"" + xq(" " + r.unit) + "\"";
    switch (r.kind) {
    case ParamKind::Progress:
        // The place in the effect runs from 0 to 1 over its duration
        // (MLT counts -1 from the end); unticked, the other way.
        head = "<parameter type=\"switch\" " + name +
               " default=\"0=0;-1=1\" min=\"0=1;-1=0\" max=\"0=0;-1=1\"";
        // The default equals the max value, which is the ticked state, so the box starts out
        // ticked. This name replaces the title set above, as the box asks for a direction and not
        // for a number.
        inner = "        <name>Forward (progress 0 to 1 over the effect)</name>\n";
        break;
    case ParamKind::Length:
    case ParamKind::Integer:
        head = "<parameter type=\"constant\" " + name + " default=\"" + r.defaultText +
               "\" min=\"" + number(r.minimum) + "\" max=\"" + number(r.maximum) + "\"" + suffix;
        break;
    case ParamKind::Number:
    case ParamKind::FrameRate:
    case ParamKind::PixelAspect:
        // Same as the whole-number case but with three decimals, which fractional rates and pixel
        // aspects need.
        head = "<parameter type=\"constant\" " + name + " default=\"" + r.defaultText +
               "\" min=\"" + number(r.minimum) + "\" max=\"" + number(r.maximum) +
               "\" decimals=\"3\"" + suffix;
        break;
    case ParamKind::Switch:
        head = "<parameter type=\"bool\" " + name + " default=\"" + r.defaultText + "\"";
        break;
    case ParamKind::Colour:
        head = "<parameter type=\"color\" " + name + " default=\"" + kdenliveColour(r.defaultText) +
               "\" alpha=\"0\"";
        break;
    case ParamKind::Choice: {
        // Values are joined with semicolons and labels with commas, as Kdenlive splits the two
        // lists differently: "left;right" beside "Left,Right". They are matched by position, so
        // both must keep the same order, and a choice must contain neither separator.
        std::string list, display;
        for (const std::string &c : r.choices) {
            list += (list.empty() ? "" : ";") + c;
            display += (display.empty() ? "" : ",") + labelOf(c);
        }
        head = "<parameter type=\"list\" " + name + " default=\"" + xq(r.defaultText) +
               "\" paramlist=\"" + xq(list) + "\"";
        inner = "        <paramlistdisplay>" + xq(display) + "</paramlistdisplay>\n" + inner;
        break;
    }
    case ParamKind::Font:
        head = "<parameter type=\"fontfamily\" " + name + " default=\"" + xq(r.defaultText) + "\"";
        break;
    case ParamKind::Text:
    case ParamKind::Tuple:
        // A line to type in (Kdenlive's keywords field, with no keywords).
        head = "<parameter type=\"keywords\" " + name + " default=\"" + xq(r.defaultText) +
               "\" paramlist=\"\"";
        break;
    }
    // A typed line enforces no limits, so for a tuple the count and range go into the comment, for
    // instance "(3 numbers, each -1 ... 1, separated by commas)".
    std::string comment = r.help;
    if (r.kind == ParamKind::Tuple)
        comment += " (" + std::to_string(r.count) + " numbers, each " + number(r.minimum) +
                   " ... " + number(r.maximum) + ", separated by commas)";
    inner += "        <comment>" + xq(comment) + "</comment>\n";
    return "    " + head + ">\n" + inner + "    </parameter>\n";
}

// ---------------------------------------------------------------- Shotcut

// A JavaScript single-quoted text.
std::string jq(const std::string &text) {
    // A line break becomes a space because a JavaScript string of this kind may not run over two
    // lines. As in the YAML form, the quotes are included in the result.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c == '\n' ? ' ' : c;
    }
    return out + "'";
}

// Returns a label followed by its control, two cells that fill one line of the two-column grid in
// shotcutUi. A control made of several parts has to be wrapped in one layout, as the font row is,
// or the later rows would shift by a column.
std::string shotcutControl(const ParamRow &r, size_t i) {
    // The id comes from the row's index in the table, and shotcutSetControl builds the same one;
    // the two must stay in step. Rows that get no control leave gaps in the numbering.
    const std::string id = "control" + std::to_string(i), p = jq(r.name);
    // Degrees and percent are left out of the label, while a word follows in brackets: "Hold
    // (frames)".
    std::string label =
        r.title + (r.unit.empty() || r.unit == "°" || r.unit == "%" ? "" : " (" + r.unit + ")");
    std::string q = "        Label {\n            text: qsTr(" + jq(label) +
                    ")\n            Layout.alignment: Qt.AlignRight\n        }\n";
    const std::string tip = "            ToolTip.text: qsTr(" + jq(r.help) +
                            ")\n            ToolTip.visible: hovered && ToolTip.text !== ''\n";
    switch (r.kind) {
    case ParamKind::Integer:
    case ParamKind::Number:
        // The ready test keeps setControls from writing back to the filter: assigning a value
        // there also fires onValueChanged. The decimals are the one difference between whole and
        // fractional numbers.
        q +=
            "        Shotcut.SliderSpinner {\n            id: " + id +
            "\n            Layout.fillWidth: true\n            minimumValue: " + number(r.minimum) +
            "\n            maximumValue: " + number(r.maximum) +
            "\n            decimals: " + (r.kind == ParamKind::Number ? "2" : "0") +
            (r.unit.empty() ? "" : "\n            suffix: " + jq(" " + r.unit)) +
            "\n            onValueChanged: if (ready) filter.set(" + p + ", value)\n        }\n";
        break;
    case ParamKind::Switch:
        // onClicked answers the user's click and not an assignment to checked, so no ready test is
        // needed. The state is stored as 1 or 0.
        q += "        CheckBox {\n            id: " + id + "\n" + tip +
             "            onClicked: filter.set(" + p + ", checked ? 1 : 0)\n        }\n";
        break;
    case ParamKind::Colour:
        // Adding the value to an empty string turns the colour into text before it is stored.
        q += "        Shotcut.ColorPicker {\n            id: " + id +
             "\n            onValueChanged: if (ready) filter.set(" + p +
             ", '' + value)\n        }\n";
        break;
    case ParamKind::Choice: {
        // Two parallel lists are built: the raw choices that the filter stores and the translated
        // labels that the user sees. The chosen index picks from the first, so their order must
        // agree.
        std::string model, labels;
        for (const std::string &c : r.choices) {
            model += (model.empty() ? "" : ", ") + jq(c);
            labels += (labels.empty() ? "" : ", ") + std::string("qsTr(") + jq(labelOf(c)) + ")";
        }
        q += "        Shotcut.ComboBox {\n            id: " + id +
             "\n            property var values: [" + model + "]\n            model: [" + labels +
             "]\n            implicitWidth: 180\n"
             "            onActivated: filter.set(" +
             p + ", values[currentIndex])\n        }\n";
        break;
    }
    case ParamKind::Font:
        // The family can be typed or taken from the dialog. The dialog opens at the part of the
        // text before the first colon, and accepting it stores the plain family name. The row
        // index in the dialog's id keeps several font rows on one page apart.
        q += "        RowLayout {\n            Layout.fillWidth: true\n            TextField {\n"
             "                id: " +
             id + "\n                Layout.fillWidth: true\n" + tip.substr(0, 0) +
             "                onEditingFinished: filter.set(" + p +
             ", text)\n            }\n"
             "            Shotcut.Button {\n                text: qsTr('Font...')\n"
             "                onClicked: {\n                    fontDialog" +
             std::to_string(i) + ".font.family = " + id +
             ".text.split(':')[0];\n                    fontDialog" + std::to_string(i) +
             ".open();\n                }\n            }\n            FontDialog {\n"
             "                id: fontDialog" +
             std::to_string(i) + "\n                onAccepted: {\n                    " + id +
             ".text = font.family;\n                    filter.set(" + p +
             ", font.family);\n                }\n            }\n        }\n";
        break;
    case ParamKind::Text:
    case ParamKind::Tuple:
        // The text is stored when editing finishes and not at each keystroke, so a half-typed
        // tuple is not applied. A tuple also shows a hint such as "3 numbers, -1 ... 1" while the
        // line is empty.
        q += "        TextField {\n            id: " + id +
             "\n            Layout.fillWidth: true\n" +
             (r.kind == ParamKind::Tuple ? "            placeholderText: " +
                                               jq(std::to_string(r.count) + " numbers, " +
                                                  number(r.minimum) + " ... " + number(r.maximum)) +
                                               "\n"
                                         : "") +
             "            onEditingFinished: filter.set(" + p + ", text)\n        }\n";
        break;
    case ParamKind::Progress:
    case ParamKind::Length:
    case ParamKind::FrameRate:
    case ParamKind::PixelAspect:
        return {}; // set from the filter and the profile
    }
    return q;
}

// The counterpart of shotcutControl: one line that copies the filter's stored value into the
// control. Each kind must read back the form its control writes, so the two switches change
// together.
std::string shotcutSetControl(const ParamRow &r, size_t i) {
    const std::string id = "control" + std::to_string(i), p = jq(r.name);
    switch (r.kind) {
    case ParamKind::Integer:
    case ParamKind::Number:
        return "        " + id + ".value = filter.getDouble(" + p + ");\n";
    case ParamKind::Switch:
        // Compares with the text '1', matching the 1 or 0 that the check box stores.
        return "        " + id + ".checked = filter.get(" + p + ") === '1';\n";
    case ParamKind::Colour:
        return "        " + id + ".value = filter.get(" + p + ");\n";
    case ParamKind::Choice:
        // indexOf gives -1 for a stored value that is not among the choices; the maximum with 0
        // then selects the first entry.
        return "        " + id + ".currentIndex = Math.max(0, " + id +
               ".values.indexOf(filter.get(" + p + ")));\n";
    case ParamKind::Font:
    case ParamKind::Text:
    case ParamKind::Tuple:
        return "        " + id + ".text = filter.get(" + p + ");\n";
    case ParamKind::Progress:
    case ParamKind::Length:
    case ParamKind::FrameRate:
    case ParamKind::PixelAspect:
        break;
    }
    return {};
}

// Numbers and switches go into the script bare, other kinds as quoted text: 25 but 'left'.
std::string defaultValue(const ParamRow &r) {
    switch (r.kind) {
    case ParamKind::Integer:
    case ParamKind::Number:
    case ParamKind::Switch:
        return r.defaultText;
    default:
        return jq(r.defaultText);
    }
}

} // namespace

// ---------------------------------------------------------------- exports

EffectTable tableOf(const VlmF0rPlugin *plugin, const std::string &pluginName) {
    // The entry point for the other exports: it reads the plug-in once, and the texts and paths
    // are then derived from the table alone. Rows are added in parameter order, so a row's index
    // is also its frei0r index.
    EffectTable t;
    f0r_plugin_info_t info{};
    vlmf0rPluginInfo(plugin, &info);
    t.plugin = pluginName;
    // MLT names frei0r services with this prefix, and the editors find the effect by the same
    // name, so the three descriptions share it.
    t.service = "frei0r." + pluginName;
    t.effect = info.name ? info.name : "";
    t.title = t.effect;
    t.description = info.explanation ? info.explanation : "";
    // A mixer with two inputs is a transition to the editors; other plug-in types are described as
    // filters. This flag picks the element names, the folders and whether Shotcut files are made.
    t.transition = info.plugin_type == F0R_PLUGIN_TYPE_MIXER2;
    for (int i = 0; i < info.num_params; ++i)
        t.rows.push_back(rowOf(plugin, i));
    return t;
}

std::string mltMetadata(const EffectTable &t) {
    // The header ends with the parameters key, and the items from mltParam follow as its list.
    // Title and description are quoted because they are free text, while the service name is
    // written plain.
    std::string y = std::string("schema_version: 0.3\ntype: ") +
                    (t.transition ? "transition" : "filter") + "\nidentifier: " + t.service +
                    "\ntitle: " + yq(t.title) +
                    "\nversion: 1\nlanguage: en\ncreator: vlm3d\ntags:\n  - Video\ndescription: " +
                    yq(t.description) + "\nparameters:\n";
    for (const ParamRow &r : t.rows)
        y += mltParam(r);
    return y;
}

std::string kdenliveXml(const EffectTable &t) {
    // One name serves the opening and the closing tag, which must match for the file to parse.
    const char *element = t.transition ? "transition" : "effect";
    std::string x = std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n<") + element +
                    " tag=\"" + t.service + "\" id=\"" + t.service + "\"" +
                    (t.transition ? " type=\"short\"" : "") + ">\n    <name>" + xq(t.title) +
                    "</name>\n    <description>" + xq(t.description) +
                    "</description>\n    <author>vlm3d</author>\n";
    for (const ParamRow &r : t.rows)
        x += kdenliveParam(r);
    return x + "</" + element + ">\n";
}

std::string shotcutMeta(const EffectTable &t) {
    // The page named here has to be the file that writeEditorFiles puts in the same folder. The
    // plug-in name goes between single quotes without escaping, so it must hold neither quotes nor
    // backslashes.
    return "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\nMetadata {\n"
           "    type: Metadata.Filter\n    name: qsTr(" +
           jq(t.title) + ")\n    keywords: qsTr('3d lit vlm3d') + ' " + t.plugin +
           "'\n    mlt_service: " + jq(t.service) + "\n    qml: 'ui.qml'\n}\n";
}

std::string shotcutUi(const EffectTable &t) {
    // Three pieces of script grow side by side: starting values for a new filter, the visible
    // controls, and the lines that load them.
    std::string defaults, controls, sets;
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const ParamRow &r = t.rows[i];
        // These kinds get neither control nor default here, as the loop below sets them from the
        // filter and the profile.
        if (r.kind == ParamKind::Progress || r.kind == ParamKind::Length ||
            r.kind == ParamKind::FrameRate || r.kind == ParamKind::PixelAspect)
            continue;
        defaults += "            filter.set(" + jq(r.name) + ", " + defaultValue(r) + ");\n";
        controls += shotcutControl(r, i);
        sets += shotcutSetControl(r, i);
    }
    // The parameters Shotcut sets by itself: the place over the filter
    // (MLT counts -1 from the end), the length in frames, the profile's rate
    // and pixel aspect.
    std::string automatic;
    for (const ParamRow &r : t.rows) {
        const std::string p = jq(r.name);
        if (r.kind == ParamKind::Progress)
            automatic += "        filter.set(" + p + ", '0=0;-1=1');\n";
        // The length is kept at 1 or more, the lower limit of the parameter.
        if (r.kind == ParamKind::Length)
            automatic += "        filter.set(" + p + ", Math.max(1, filter.duration));\n";
        if (r.kind == ParamKind::FrameRate)
            automatic +=
                "        if (profile.fps > 0)\n            filter.set(" + p + ", profile.fps);\n";
        // Written only when the profile reports a positive aspect, so the parameter otherwise
        // keeps its present value; the frame rate is handled alike.
        if (r.kind == ParamKind::PixelAspect)
            automatic +=
                "        if (profile.sar > 0)\n            filter.set(" + p + ", profile.sar);\n";
    }
    // Order matters when the page loads: defaults are written for a new filter alone, so a saved
    // one keeps its settings; then the automatic values follow, and setControls comes last to show
    // what the filter holds. A moved in or out point repeats the placement, since the length
    // depends on it.
    return "// " + t.effect +
           ": written by the build from the plug-in's parameters.\n"
           "import QtQuick 2.12\nimport QtQuick.Controls 2.12\nimport QtQuick.Dialogs 1.2\n"
           "import QtQuick.Layouts 1.12\nimport Shotcut.Controls 1.0 as Shotcut\n\n"
           "Item {\n    property bool ready: false\n    width: 400\n    height: "
           "layout.implicitHeight + 16\n\n"
           "    // The effect runs from its start to its end over the filter, in the\n"
           "    // profile's rate and pixel aspect.\n"
           "    function placeOverFilter() {\n" +
           automatic +
           "    }\n\n    function setControls() {\n        ready "
           "= false;\n" +
           sets +
           "        ready = true;\n    }\n\n    Component.onCompleted: {\n        if "
           "(filter.isNew) {\n" +
           defaults +
           "        }\n        placeOverFilter();\n        setControls();\n    }\n\n"
           "    Connections {\n        target: filter\n        function onInChanged() { "
           "placeOverFilter(); }\n"
           "        function onOutChanged() { placeOverFilter(); }\n    }\n\n"
           "    GridLayout {\n        id: layout\n        columns: 2\n        anchors.fill: "
           "parent\n"
           "        anchors.margins: 8\n\n" +
           controls + "    }\n}\n";
}

// A filter with service frei0r.X ends up at mlt-7/frei0r/filter_frei0r.X.yml, relative to the
// share directory.
std::string mltMetadataPath(const EffectTable &t) {
    return std::string("mlt-7/frei0r/") + (t.transition ? "transition" : "filter") + "_" +
           t.service + ".yml";
}

std::string kdenlivePath(const EffectTable &t) {
    return std::string("kdenlive/") + (t.transition ? "transitions/" : "effects/") + t.plugin +
           ".xml";
}

std::string shotcutFolder(const EffectTable &t) {
    return "shotcut/qml/filters/" + t.plugin;
}

// Transitions get no Shotcut page; the metadata that shotcutMeta writes describes a filter.
bool hasShotcutFiles(const EffectTable &t) {
    return !t.transition;
}

// Builds the texts first and then writes them one after another, stopping at the first failure
// with the reason in error, which must not be null. Files written before that stay in place.
bool writeEditorFiles(const EffectTable &t, const std::string &shareDir, std::string *error) {
    std::vector<std::pair<std::string, std::string>> files = {{mltMetadataPath(t), mltMetadata(t)},
                                                              {kdenlivePath(t), kdenliveXml(t)}};
    if (hasShotcutFiles(t)) {
        files.push_back({shotcutFolder(t) + "/meta.qml", shotcutMeta(t)});
        files.push_back({shotcutFolder(t) + "/ui.qml", shotcutUi(t)});
    }
    for (const auto &[relative, text] : files) {
        const std::filesystem::path path = std::filesystem::path(shareDir) / relative;
        std::error_code ec;
        // With an error code passed in, this reports failure through it instead of throwing, and a
        // directory that already exists is no error.
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            *error = path.parent_path().string() + ": " + ec.message();
            return false;
        }
        if (!vlmrender::writeFileAtomically(path.string(), text, error))
            return false;
    }
    return true;
}

} // namespace vlmf0r
