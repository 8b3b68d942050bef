#pragma once
// What one object card of the companion store is, as data: its components
// (kind, caption, group, fixed pick items), the parameters of its _IU
// procedure in their order with the component and the rule that gives each
// value, the statements that fill its pick lists, its duplicates grid and the
// few switches where cards differ. The card engine (cardengine.*) builds and
// runs a card from it; a card class adds hooks only where it does more.
#include <QList>
#include <QString>
#include <QStringList>

namespace storecard {

// Kinds of component.
enum class W {
    Id,       // integer spin edit, read-only (seID)
    Text,     // one-line edit
    Pick,     // editable drop-down list
    Int,      // integer spin edit
    Float,    // decimal spin edit
    Check,    // check box
    Date,     // date edit that can be empty
    Memo,     // multi-line text
    Folder,   // folder edit with a button that opens the folder
    File,     // file-name edit with a button that opens the file
    Manager,  // the manager lookup (store table MANAGER, by NAME)
    Radio,    // radio button
};

// How the save turns a component into a parameter value (and the load back).
enum class R {
    Null,        // never assigned: passed as null
    Trim,        // text, leading and trailing blanks removed
    Typed,       // text as typed
    Whole,       // spin value, fraction cut off, as an integer
    Number,      // spin value as a floating number
    Flag,        // 1 ticked, 0 not
    FlagOrNull,  // 1 ticked, null not
    FlagGt0,     // as Flag; loading ticks when the column is above 0
    Text10,      // the text "1" ticked, "0" not
    Date0,       // the date when set (after day zero), else null
    Date2004,    // the date when later than 01.01.2004, else null
    DateAlways,  // the date; an empty edit gives day zero
    Login,       // new object: the user's login; existing: the login loaded
    Manager,     // the chosen manager's ID; 0 when none
    Feature,     // a feature check box, by the card's feature rule
    Komis,       // radio pair k1/k2: 1, 2, else 0
};

// How a feature check box is stored.
enum class Features {
    TrimOrNull,     // ticked: caption trimmed; unticked: null
    Cut30OrEmpty,   // ticked: first 30 characters of the caption, trimmed; unticked: ""
    TypedOrNull,    // ticked: caption unchanged; unticked: null
};

// When the duplicates search runs for the changed telephone edit.
enum class DupLength {
    AtLeast6,   // 6 characters or more
    Exact6710,  // exactly 6, 7 or 10 characters
};

struct Comp {
    const char *name;
    W kind;
    const char *caption;   // label (or the check box's text)
    const char *group;     // group box caption; "" = the card's main panel; "@page" = a page
    const char *items;     // fixed pick items separated by '|', or nullptr
    int maxLength = 0;     // for edits: at most this many characters (0 = any)
    const char *hint = nullptr;
};

// One parameter of the procedure. A name of the form "CB1..40" stands for
// CB1 to CB40, its component "cb" for cb1 to cb40 (and "tel" for tel4..).
struct Param {
    const char *name;
    char type;          // i integer, h small integer, f floating, s text, d date, b memo
    const char *comp;   // component name (or prefix for a range); nullptr = none
    R rule;
};

struct PickFill {
    const char *comp;
    const char *sql;             // fixed statement, no values
    const char *file = nullptr;  // a list in TxtFiles (windows-1251, one item a line) used instead when present
    bool keepItems = false;      // the fixed items stay in front of the values read
};

// When showing a card puts the current date into its entry-date edit.
enum class EntryDate {
    IfEmpty,   // only when the edit holds no date (a caller's date stays)
    Always,    // always (a loaded object then brings its own)
    WhenNew,   // whenever the card shows a new object (seID 0)
};

// A check box that shows a component or a group box only while ticked.
struct Toggle {
    const char *check;
    const char *target;   // component name or group box caption
    bool zero = false;    // unticking sets the (integer) component to 0
};

// The context menu of the duplicates grid.
enum class DupMenu {
    Details,            // "Подробно"
    DetailsAndDelete,   // "Подробно", "Удалить"
    DeleteDisabled,     // "Подробно", and "Удалить" shown disabled (it does nothing)
    None,               // no menu
};

struct GridCol {
    const char *field;
    const char *caption;
};

struct Descriptor {
    const char *formName;     // global form variable, also the details tag
    const char *caption;
    const char *table;
    const char *procedure;
    QList<Comp> comps;
    QList<Param> params;
    QList<PickFill> picks;
    const char *telComps[6];  // the six telephone edits, in order
    const char *firstTel;     // the edit the save requires
    int firstTelMin = 5;      // at least this many characters, as typed
    DupLength dupLength = DupLength::AtLeast6;
    bool dupOnEmail = false;  // a change of EMAIL also runs the search
    Features features = Features::TrimOrNull;
    const char *dupBand;
    QList<GridCol> dupColumns;
    // Streets of a district: the district edit, the table the streets come from.
    const char *districtComp = nullptr;
    const char *streetsTable = nullptr;
    const char *streetComp = nullptr;
    const char *entryDate;    // the entry-date edit
    bool loadOnIdChange = true;   // false: the object loads when the card is shown
    QList<Toggle> toggles;
    DupMenu dupMenu = DupMenu::Details;
    // The duplicates grid's layout in ProgramPath + "zedude.ini".
    const char *layoutSection = nullptr;
    bool layoutLoad = false;      // read when shown
    bool layoutSave = false;      // written when closed
    bool manageManagerOnLoad = true;   // the load locks an assigned manager
    EntryDate entryDateRule = EntryDate::IfEmpty;
    // The source tags ('|'-separated) that show the card white, without its
    // duplicates: nullptr = the card's own form name, "" = none.
    const char *whiteTags = nullptr;
    const char *saveCaption = nullptr;     // the save button's caption ("Сохранить" when null)
    const char *extraMenuItem = nullptr;   // one more duplicates menu item, shown disabled
    // The duplicates come from the office, warehouse and premises tables
    // into one list (ID, TYPEOBJ, GOROD, ADMRAYON, STREET, DOM, S, TBL).
    bool crossDuplicates = false;
};

// One procedure parameter, ranges expanded.
struct FlatParam {
    QString name;
    char type;
    QString comp;
    R rule;
};
QList<FlatParam> Expand(const QList<Param> &params);

// The descriptors by table name in lower case ("kv", "dom", ...); nullptr
// for an unknown name.
const Descriptor *ByTable(const QString &table);
// Every descriptor, in the store's order of tables.
QList<const Descriptor *> All();

} // namespace storecard
