// The [METADATA] part of the generated package: units, alias types,
// enumerations, structs, classes with fields and properties, and the native
// procedures. A few records are the fixed ones every package has (object,
// CClass, Exception, the native pointer classes, Global); a few dozen structs
// mirror well-known Windows records; the rest is made up from word lists so
// that the names look like a class library's and the counts come out exactly.
#include <algorithm>
#include <cstdio>
#include <set>

#include "core/name_hash.h"
#include "genpkg.h"

namespace genpkg {

// Picks an index with probability proportional to its weight by walking the list and subtracting
// each weight from a draw below the total. With {30, 18, 8} and a draw of 35, 35 is not below 30,
// so r becomes 5, which is below 18, and the result is 1. An entry of weight 0 is never matched in
// the loop, because r does not go negative. At least one weight has to be positive for the draw to
// mean anything.
int Rng::weighted(const std::vector<int>& weights) {
    long total = 0;
    for (int w : weights) total += w;
    long r = static_cast<long>(below(static_cast<uint32_t>(total)));
    for (size_t i = 0; i < weights.size(); ++i) {
        if (r < weights[i]) return static_cast<int>(i);
        r -= weights[i];
    }
    // Reached only if no entry matched, which a draw below the total rules out. It keeps the
    // result a valid index for a non-empty list.
    return static_cast<int>(weights.size()) - 1;
}

// Scans in declaration order and returns the first match, so during the build it sees only what
// has been added so far. The builder relies on that: a base or embedded record that is not
// declared yet comes back as -1, and callers either fall back to another name or store -1 as "no
// base".
int Model::find_class(const std::string& name) const {
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i].name == name) return static_cast<int>(i);
    return -1;
}

// Same contract as find_class: the exact, case-sensitive name, and -1 when there is no such unit.
// The index returned is the one stored in the unit member of types, enumerations and classes.
int Model::find_unit(const std::string& name) const {
    for (size_t i = 0; i < units.size(); ++i)
        if (units[i].name == name) return static_cast<int>(i);
    return -1;
}

// Lists a class and its ancestors, nearest first, as indexes into classes. A negative cls gives an
// empty list. The walk ends because the builder looks every base up before it appends the derived
// record, so a base index is lower than the index of the record that names it; a base set to a
// later record could make this loop forever.
std::vector<int> Model::chain(int cls) const {
    std::vector<int> out;
    for (int c = cls; c >= 0; c = classes[c].base) out.push_back(c);
    return out;
}

namespace {

// ---- Units -----------------------------------------------------------------
// Weights say how the made-up classes, structs, enumerations and aliases are
// spread over the units; units without code declare no script classes.
struct UnitSpec {
    const char* name;
    bool code;
    // Relative shares, not counts. distribute() turns each column into exact numbers, so raising
    // one unit's weight takes records away from the others while the totals stay put. A unit with
    // weight 0 gets none.
    int classes, structs, enums, types;
};

// The position in this table is the unit index used everywhere else. System has to stay at 0 and
// Rtti at 1, because the fixed classes are added when those indexes come up, and the Windows
// declaration units have to fill 2 to 17, the range is_windows_unit() tests. Order also decides
// visibility: a unit can use only records of the units above it and its own earlier ones, so
// Windef with tagRECT comes before the units that embed it.
const UnitSpec kUnitSpecs[] = {
    // Core
    {"System", true, 0, 2, 3, 0}, {"Rtti", true, 0, 0, 4, 0},
    // Windows declarations
    {"Windef", false, 0, 10, 2, 0}, {"Windows", false, 0, 15, 6, 2}, {"Winuser", false, 0, 30, 8, 2},
    {"Shlwapi", false, 0, 2, 1, 0}, {"Kernel32", true, 1, 15, 3, 1}, {"User32", true, 1, 20, 6, 1},
    {"Gdi32", true, 1, 20, 4, 1}, {"Ole32", false, 0, 15, 3, 1}, {"Shell32", false, 0, 8, 2, 1},
    {"CommCtrl", false, 0, 20, 4, 1}, {"Imm", false, 0, 4, 1, 0}, {"DWrite", true, 2, 22, 8, 1},
    {"Direct2D", true, 3, 30, 10, 1}, {"Wincodec", false, 0, 10, 3, 1}, {"Dwmapi", false, 0, 3, 2, 0},
    {"TOM", false, 0, 6, 4, 0},
    // Class library
    {"Classes", true, 14, 4, 4, 2}, {"Graphics", true, 10, 6, 5, 2}, {"Controls", true, 10, 6, 6, 2},
    {"Dialogs", true, 6, 2, 2, 1}, {"Forms", true, 6, 3, 4, 1}, {"StdControls", true, 12, 2, 3, 1},
    {"Menus", true, 5, 2, 2, 1}, {"TrayIcon", true, 2, 1, 1, 0}, {"Clipboard", true, 2, 1, 1, 0},
    {"DB", true, 5, 2, 2, 1}, {"ZLib", true, 2, 2, 1, 0}, {"XML", true, 5, 2, 2, 1}, {"Json", true, 4, 2, 2, 1},
    {"Serialize", true, 3, 1, 1, 0}, {"Thread", true, 3, 1, 1, 1}, {"Registry", true, 2, 1, 1, 0},
    // UI framework and services
    {"UI", true, 16, 4, 8, 2}, {"UIMenus", true, 6, 1, 2, 1}, {"UIControls", true, 16, 2, 6, 2},
    {"UIRichEditBox", true, 4, 4, 3, 1}, {"UIDialogs", true, 5, 1, 2, 1}, {"UIThemes", true, 5, 3, 3, 1},
    {"WinInet", true, 2, 3, 2, 1}, {"SQLite", true, 3, 1, 2, 1}, {"MediaPlayer", true, 2, 1, 1, 0},
    {"JumpList", false, 0, 2, 1, 0},
    // Application
    {"Notes", true, 1, 1, 1, 0}, {"Styles", true, 3, 1, 2, 1}, {"AppTheme", true, 3, 1, 2, 1},
    {"CustomToolMenu", true, 2, 0, 1, 0}, {"UIColorMenu", true, 2, 0, 1, 0}, {"ColorPalettes", true, 2, 1, 1, 0},
    {"Utilities", true, 0, 1, 1, 1}, {"Translate", true, 1, 0, 1, 0}, {"Settings", true, 3, 1, 3, 1},
    {"MainForm", true, 2, 0, 2, 1}, {"UISnackBar", true, 2, 0, 1, 1}, {"UIExpander", true, 2, 0, 1, 0},
    {"UINavigation", true, 3, 0, 2, 1}, {"UINoteEditor", true, 5, 1, 3, 1}, {"UINote", true, 4, 1, 3, 1},
    {"SnackBarManager", true, 2, 0, 1, 0}, {"UILinkViewer", true, 2, 0, 1, 0}, {"UIColorButton", true, 2, 0, 1, 0},
    {"UIFindReplace", true, 2, 0, 1, 0}, {"UISpecialChars", true, 2, 0, 1, 0}, {"FontToolsMenu", true, 2, 0, 1, 0},
    {"NotePopup", true, 2, 0, 1, 0}, {"RichEditPopup", true, 2, 0, 1, 0}, {"AppManager", true, 3, 1, 2, 1},
    {"NoteManager", true, 4, 1, 3, 1}, {"UITimePicker", true, 2, 0, 1, 0}, {"UIAlarm", true, 2, 0, 2, 1},
    {"UIHotKey", true, 2, 0, 1, 0}, {"UIHotKeyEditor", true, 2, 0, 1, 0}, {"UISoundItem", true, 2, 0, 1, 0},
    {"UIAbout", true, 2, 0, 1, 0}, {"UINoteListItem", true, 2, 0, 1, 0}, {"UINoteListPage", true, 2, 0, 2, 0},
    {"UISettings", true, 3, 0, 2, 1}, {"UINoteInfo", true, 2, 0, 1, 0}, {"UINoteExplorer", true, 3, 0, 3, 1},
};
// run() loops to kUnits while indexing vectors built from this table, so the two sizes must agree.
static_assert(std::size(kUnitSpecs) == kUnits);

// Class names for the library units ("Name:Base"; bases must come earlier).
struct UnitClasses {
    const char* unit;
    // Names are consumed from the left and only as many as the unit's share allows, so the
    // important ones and the bases belong at the front. A name without a base does not become a
    // root class; choose_base() draws one for it.
    const char* names;  // "Name" or "Name:Base", separated by spaces
};
// Rows are matched to units by name, and a unit without a row gets only composed names. A base
// that is not found when its class is built is replaced by object. A base in another unit works as
// long as that unit comes earlier in kUnitSpecs, as with CUIElement, whose base CComponent is in
// Classes.
const UnitClasses kClassNames[] = {
    {"Kernel32", "CKernelInfo"},
    {"User32", "CWindowClass"},
    {"Gdi32", "CGdiCache"},
    {"DWrite", "CTextFormat CFontCollection"},
    {"Direct2D", "CD2DResources CRenderTarget CD2DFactory"},
    {"Classes",
     "CPersistent CComponent:CPersistent CList CObjectList:CList CStrings:CPersistent CStringList:CStrings CHashList CStream CMemoryStream:CStream CFileStream:CStream CCollection:CPersistent CCollectionItem:CPersistent EConvertError:Exception EListError:Exception EStreamError:Exception CTimer:CComponent CIniFile CStopwatch"},
    {"Graphics",
     "CGraphicsObject:CPersistent CFont:CGraphicsObject CBrush:CGraphicsObject CPen:CGraphicsObject CCanvas:CPersistent CBitmap:CGraphicsObject CIcon:CGraphicsObject CImageList:CComponent CPicture:CPersistent CRegion:CGraphicsObject EOutOfResources:Exception"},
    {"Controls",
     "CControl:CComponent CWinControl:CControl CCustomControl:CWinControl CGraphicControl:CControl CScrollingControl:CWinControl CHintWindow:CCustomControl CDragObject CControlList:CList CMargins:CPersistent CSizeConstraints:CPersistent"},
    {"Dialogs",
     "CCommonDialog:CComponent COpenDialog:CCommonDialog CSaveDialog:COpenDialog CColorDialog:CCommonDialog CFontDialog:CCommonDialog CTaskDialog:CCommonDialog"},
    {"Forms",
     "CCustomForm:CScrollingControl CForm:CCustomForm CApplication:CComponent CScreen:CComponent CMonitor CFormList:CList"},
    {"StdControls",
     "CButton:CWinControl CEdit:CWinControl CLabel:CGraphicControl CCheckBox:CButton CRadioButton:CButton CListBox:CWinControl CComboBox:CWinControl CMemo:CEdit CScrollBar:CWinControl CGroupBox:CCustomControl CPanel:CCustomControl CTrackBar:CWinControl"},
    {"Menus",
     "CMenuItem:CComponent CMenu:CComponent CMainMenu:CMenu CPopupMenu:CMenu CMenuItemList:CList"},
    {"TrayIcon", "CTrayIcon:CComponent CBalloonHint:CComponent"},
    {"Clipboard", "CClipboard:CPersistent CClipboardFormat"},
    {"DB", "CDataSet:CComponent CRecordset:CDataSet CField:CPersistent CFieldList:CList EDatabaseError:Exception"},
    {"ZLib", "CCompressionStream:CStream CDecompressionStream:CStream"},
    {"XML", "CXmlNode CXmlAttribute CXmlDocument:CPersistent CXmlReader EXmlError:Exception"},
    {"Json", "CJsonValue CJsonObject:CJsonValue CJsonArray:CJsonValue EJsonError:Exception"},
    {"Serialize", "CSerializer CObjectReader:CSerializer CObjectWriter:CSerializer"},
    {"Thread", "CThread CCriticalSection CEvent"},
    {"Registry", "CRegistry ERegistryError:Exception"},
    {"UI",
     "CUIElement:CComponent CUIContainer:CUIElement CUIWindow:CUIContainer CUIStyle:CPersistent CUIStyleList:CList CUIAnimation CUIAnimator:CComponent CUILayout:CPersistent CUIStackLayout:CUILayout CUIGridLayout:CUILayout CUIRenderer CUIBrushCache CUIFontCache CUITextLayout CUIImage:CUIElement CUIEventArgs"},
    {"UIMenus",
     "CUIMenuItem:CUIElement CUIMenu:CUIWindow CUIContextMenu:CUIMenu CUIMenuBar:CUIContainer CUIMenuSeparator:CUIMenuItem CUISubMenu:CUIMenuItem"},
    {"UIControls",
     "CUIControl:CUIElement CUIButton:CUIControl CUILabel:CUIControl CUITextBox:CUIControl CUICheckBox:CUIButton CUIToggle:CUICheckBox CUISlider:CUIControl CUIScrollBar:CUIControl CUIScrollViewer:CUIContainer CUIListView:CUIScrollViewer CUIListItem:CUIControl CUIIcon:CUIElement CUIPanel:CUIContainer CUITabControl:CUIContainer CUITabItem:CUIControl CUIToolTip:CUIWindow"},
    {"UIRichEditBox", "CUIRichEditBox:CUIControl CRichEditOle CTextHost CTextRange"},
    {"UIDialogs", "CUIDialog:CUIWindow CUIMessageDialog:CUIDialog CUIInputDialog:CUIDialog CUIColorDialog:CUIDialog CUIDialogButton:CUIButton"},
    {"UIThemes", "CUITheme:CPersistent CUIThemeColors:CPersistent CUIThemeFonts:CPersistent CUIThemeManager:CComponent CUIAccentColor"},
    {"WinInet", "CHttpRequest CHttpResponse"},
    {"SQLite", "CSQLiteDatabase CSQLiteStatement ESQLiteError:Exception"},
    {"MediaPlayer", "CMediaPlayer:CComponent CSoundList:CList"},
};

// Tried in this order once a unit's listed names are used up. The empty first entry gives the
// plain unit name before the longer ones, and after the last entry the list starts over with a
// number appended.
const char* kClassSuffixes[] = {"",       "Item",   "Panel",  "Header", "Toolbar", "Model",  "View",
                                "Host",   "Options", "Layout", "Renderer", "List",  "Entry",  "Cache",
                                "Helper", "Page",   "Button", "Popup",  "Presenter", "Frame"};

// Nouns for field, property and value names.
const char* kNouns[] = {
    "Caption", "Width",   "Height",  "Left",    "Top",      "Color",    "Font",    "Handle",   "Parent",   "Owner",
    "Visible", "Enabled", "Text",    "Name",    "Tag",      "Count",    "Index",   "Items",    "Style",    "Theme",
    "Margin",  "Padding", "Border",  "Radius",  "Opacity",  "Alignment", "Cursor", "Hint",     "Image",    "Icon",
    "Bounds",  "Client",  "Scroll",  "Offset",  "Position", "State",    "Mode",    "Kind",     "Value",    "Min",
    "Max",     "Step",    "Delay",   "Interval", "Timer",   "Data",     "Buffer",  "Stream",   "Size",     "Capacity",
    "Path",    "FileName", "Folder", "Title",   "Author",   "Created",  "Modified", "Alarm",   "HotKey",   "Sound",
    "Link",    "Url",     "Query",   "Filter",  "Sort",     "Order",    "Group",   "Section",  "Page",     "Selection",
    "Focus",   "Active",  "Hover",   "Pressed", "Checked",  "ReadOnly", "Locked",  "Pinned",   "Shadow",   "Accent",
    "Background", "Foreground", "Palette", "Layout", "Animation", "Duration", "Progress", "Zoom", "Scale", "Dpi",
    "Monitor", "Window",  "Menu",    "Popup",   "Tray",     "Clipboard", "Language", "Locale", "Format", "Encoding",
    "Version", "Revision", "Flags",  "Options", "Settings", "Cache",    "Renderer", "Brush",   "Pen",      "Bitmap",
    "Region",  "Target",  "Factory", "Device",  "Context",  "Layer",    "Effect",  "Geometry", "Glyph",    "Line",
    "Column",  "Row",     "Cell",    "Header",  "Footer",   "Toolbar",  "Button",  "Label",    "Editor",   "Viewer",
    "Note",    "Notes",   "Category", "Label2", "Highlight", "Search",  "Replace", "Match",    "Result",   "Error",
    "Message", "Status",  "Reason",  "Code",    "Key",      "Hash",     "Node",    "Child",    "Sibling",  "Root",
    "Level",   "Depth",   "Weight",  "Priority", "Thread",  "Event",    "Signal",  "Lock",     "Queue",    "Stack"};
// First choice for enumeration value names. When a word is already used in the same enumeration,
// build_declarations() draws again and appends a noun, so an enumeration can have more values than
// there are words here.
const char* kValueWords[] = {
    "None",     "Default", "Left",    "Right",    "Top",     "Bottom",   "Client",  "Custom",   "Auto",    "Normal",
    "Hidden",   "Visible", "Active",  "Inactive", "Pressed", "Hover",    "Disabled", "Small",   "Medium",  "Large",
    "Light",    "Dark",    "System",  "Manual",   "Single",  "Multiple", "Horizontal", "Vertical", "Center", "Stretch",
    "Fill",     "Fit",     "Tile",    "Start",    "End",     "First",    "Last",    "Next",     "Previous", "All",
    "Any",      "Text",    "Number",  "Date",     "Time",    "Color",    "Image",   "Link",     "Note",    "Folder",
    "Pinned",   "Recent",  "Archived", "Deleted", "Shared",  "Local",    "Remote",  "Pending",  "Done",    "Failed",
    "Ok",       "Cancel",  "Yes",     "No",       "Retry",   "Ignore",   "Abort",   "Close",    "Help",    "Info",
    "Warning",  "Error",   "Question", "Primary", "Secondary", "Tertiary", "Accent", "Surface", "Outline", "Shadow"};

// Alias types: letter, name, base name, unit.
struct AliasSpec {
    // One-letter code of the underlying kind. It has to agree with base as paired in kBaseTypes,
    // for instance 'p' with pointer and 'm' with short, since both are written on the type line.
    char code;
    const char* name;
    const char* base;
    const char* unit;
};
// Each unit here has to exist in kUnitSpecs. unit_types() adds an alias only when its unit comes
// up, while run() subtracts the size of the whole table from the number of types to make up, so an
// alias with an unmatched unit would leave the type count one short. Within a unit the aliases
// keep this order in the output.
const AliasSpec kAliases[] = {
    {'e', "AnsiChar", "byte", "System"},   {'e', "int8", "byte", "System"},        {'m', "int16", "short", "System"},
    {'i', "int32", "int", "System"},       {'l', "int64", "long", "System"},       {'d', "CDateTime", "double", "System"},
    {'i', "Set", "int", "System"},         {'t', "Event", "method", "System"},     {'i', "Integer", "int", "System"},
    {'i', "Cardinal", "int", "System"},    {'b', "Boolean", "bool", "System"},     {'f', "Single", "float", "System"},
    {'t', "TNotifyEvent", "method", "System"},
    {'i', "BOOL", "int", "Windef"},        {'e', "BYTE", "byte", "Windef"},        {'m', "WORD", "short", "Windef"},
    {'i', "DWORD", "int", "Windef"},       {'i', "UINT", "int", "Windef"},         {'i', "ULONG", "int", "Windef"},
    {'i', "LONG", "int", "Windef"},        {'m', "SHORT", "short", "Windef"},      {'m', "USHORT", "short", "Windef"},
    {'i', "INT", "int", "Windef"},         {'c', "WCHAR", "char", "Windef"},       {'e', "CHAR", "byte", "Windef"},
    {'f', "FLOAT", "float", "Windef"},     {'d', "DOUBLE", "double", "Windef"},    {'l', "LONGLONG", "long", "Windef"},
    {'p', "HANDLE", "pointer", "Windef"},   {'p', "HWND", "pointer", "Windef"},
    {'p', "HDC", "pointer", "Windef"},     {'p', "HBRUSH", "pointer", "Windef"},   {'p', "HPEN", "pointer", "Windef"},
    {'p', "HFONT", "pointer", "Windef"},   {'p', "HBITMAP", "pointer", "Windef"},  {'p', "HICON", "pointer", "Windef"},
    {'p', "HCURSOR", "pointer", "Windef"}, {'p', "HMENU", "pointer", "Windef"},    {'p', "HINSTANCE", "pointer", "Windef"},
    {'p', "HMODULE", "pointer", "Windef"}, {'p', "HKEY", "pointer", "Windef"},     {'p', "HRGN", "pointer", "Windef"},
    {'p', "HGDIOBJ", "pointer", "Windef"}, {'p', "HGLOBAL", "pointer", "Windef"},  {'p', "HMONITOR", "pointer", "Windef"},
    {'p', "HIMC", "pointer", "Windef"},    {'p', "HHOOK", "pointer", "Windef"},    {'p', "HDROP", "pointer", "Windef"},   {'i', "HRESULT", "int", "Windef"},      {'n', "LRESULT", "native", "Windef"},
    {'n', "WPARAM", "native", "Windef"},   {'n', "LPARAM", "native", "Windef"},    {'i', "COLORREF", "int", "Windef"},
    {'m', "ATOM", "short", "Windef"},      {'p', "LPSTR", "pointer", "Windef"},    {'p', "LPWSTR", "pointer", "Windef"},
    {'p', "LPCWSTR", "pointer", "Windef"}, {'p', "LPCSTR", "pointer", "Windef"},   {'p', "LPVOID", "pointer", "Windef"},
    {'p', "PVOID", "pointer", "Windef"},   {'i', "SIZE_T", "int", "Windef"},       {'n', "UINT_PTR", "native", "Windef"},
    {'n', "LONG_PTR", "native", "Windef"}, {'n', "ULONG_PTR", "native", "Windef"}, {'n', "DWORD_PTR", "native", "Windef"},
    {'n', "INT_PTR", "native", "Windef"},  {'i', "LCID", "int", "Windef"},         {'m', "LANGID", "short", "Windef"},
    {'e', "BOOLEAN", "byte", "Windef"},    {'p', "LPRECT", "pointer", "Windef"},
    {'p', "LPPOINT", "pointer", "Windef"}, {'p', "WNDPROC", "pointer", "Windef"},  {'p', "HTHEME", "pointer", "Windows"},
    {'p', "HTOUCHINPUT", "pointer", "Winuser"}, {'p', "DPI_AWARENESS_CONTEXT", "pointer", "Winuser"},
    {'i', "REFIID", "int", "Ole32"},       {'p', "LPUNKNOWN", "pointer", "Ole32"}, {'p', "BSTR", "pointer", "Ole32"},
    {'m', "VARTYPE", "short", "Ole32"},    {'p', "LPITEMIDLIST", "pointer", "Shell32"}, {'p', "HIMAGELIST", "pointer", "CommCtrl"},
    {'p', "HTREEITEM", "pointer", "CommCtrl"}, {'f', "D2D1_FLOAT", "float", "Direct2D"}, {'i', "UINT32", "int", "Direct2D"},
    {'l', "D2D1_TAG", "long", "Direct2D"}, {'i', "DWRITE_FONT_WEIGHT", "int", "DWrite"},
    {'p', "IWICBitmapPtr", "pointer", "Wincodec"}, {'i', "DWMWINDOWATTRIBUTE", "int", "Dwmapi"},
    {'p', "HINTERNET", "pointer", "WinInet"}, {'p', "sqlite3_ptr", "pointer", "SQLite"}, {'i', "TColor", "int", "Graphics"},
    {'e', "TAlpha", "byte", "Graphics"},   {'t', "TMouseEvent", "method", "Classes"}, {'t', "TKeyEvent", "method", "Classes"},
    {'t', "TPaintEvent", "method", "Controls"}, {'t', "TCloseEvent", "method", "Forms"}, {'t', "TChangeEvent", "method", "Controls"},
    {'t', "TMenuEvent", "method", "Menus"}, {'t', "TUIEvent", "method", "UI"}, {'t', "TUIMouseEvent", "method", "UI"},
    {'t', "TUIKeyEvent", "method", "UIControls"}, {'t', "TUIScrollEvent", "method", "UIControls"},
    {'t', "TRichEditEvent", "method", "UIRichEditBox"}, {'t', "TDialogEvent", "method", "UIDialogs"},
    {'i', "TThemeColor", "int", "UIThemes"}, {'t', "TThreadProc", "method", "Thread"}, {'p', "TJsonPtr", "pointer", "Json"},
    {'p', "TXmlPtr", "pointer", "XML"},    {'i', "TFieldType", "int", "DB"},      {'t', "TNoteEvent", "method", "UINote"},
    {'t', "TEditorEvent", "method", "UINoteEditor"}, {'t', "TAlarmEvent", "method", "UIAlarm"},
    {'t', "TSettingsEvent", "method", "Settings"}, {'d', "TNoteTime", "double", "NoteManager"},
    {'t', "TAppEvent", "method", "AppManager"}, {'t', "TNavEvent", "method", "UINavigation"},
    {'t', "TSnackEvent", "method", "UISnackBar"}, {'t', "TExplorerEvent", "method", "UINoteExplorer"},
    {'t', "TPageEvent", "method", "UINoteListPage"}, {'t', "TStyleEvent", "method", "Styles"},
    {'t', "TThemeEvent", "method", "AppTheme"}, {'i', "TPaletteIndex", "int", "ColorPalettes"},
    {'s', "TUtf8Text", "string", "Utilities"}, {'t', "TMainFormEvent", "method", "MainForm"},
    {'t', "TFindEvent", "method", "UIFindReplace"},
};

// Base types: letter, name.
const std::pair<char, const char*> kBaseTypes[] = {
    {'v', "void"},    {'e', "byte"}, {'c', "char"},     {'m', "short"},  {'i', "int"},    {'l', "long"},  {'d', "double"},
    {'s', "string"},  {'p', "pointer"}, {'b', "bool"},  {'f', "float"},  {'n', "native"}, {'t', "method"}};

// Guarantees that the number of types left to make up, computed in run(), is not negative after
// aliases are added to the table.
static_assert(std::size(kBaseTypes) + std::size(kAliases) <= kTypeLines);

// Each name becomes a class of System derived from object and marked internal, which keeps it from
// being chosen as a base or as the type of a made-up field. The size of the list enters the class
// count in run(), so an added name displaces one made-up class.
const char* kNativePointerClasses[] = {"PInt",  "PDouble", "PFloat",        "PBool",          "PShort",
                                       "PLong", "PPointer", "PByte",        "PChar",          "PAnsiChar",
                                       "PCharArray", "PAnsiCharArray", "PAnsiCharArrayUTF8", "PString", "PAnsiString"};

// Well-known records, written as declaration member lines ("letter type name
// [N|new]"). The made-up structs follow them.
struct StructSpec {
    const char* name;
    // Null for none. Otherwise it must name a record further up in the table or in an earlier
    // unit, because it is looked up at the moment this record is built; an unknown name is stored
    // as no base.
    const char* base;
    const char* unit;
    // Each member is the type letter, one space, the type name, the member name and optionally an
    // array length or "new". "e BYTE rgbReserved 32" is an array of 32 bytes, and "p tagRECT
    // rcPaint new" embeds a record. An empty string declares a record without members of its own,
    // as IDispatch does.
    const char* fields;  // member specs separated by "|"
};
// Rows are picked out by unit, so only the relative order within a unit counts, together with the
// unit order in kUnitSpecs. IUnknown stands before IDispatch, and Ole32 precedes Direct2D and
// DWrite, whose interface records derive from it. The table size is subtracted from kStructLines,
// so a row added here takes the place of a made-up record.
const StructSpec kStructs[] = {
    {"CString", nullptr, "System", "p pointer data|i int len|i int mlen"},
    {"resource", nullptr, "System", "p pointer name|p pointer source|i int size"},
    {"CType", nullptr, "Rtti", "e byte short_name|e byte size|m short unit_id|p pointer name|p pointer base_type"},
    {"CPropAttrib", nullptr, "Rtti", "p pointer name|e byte type|p pointer ptr"},
    {"CMember", nullptr, "Rtti",
     "e byte access|e byte kind|e byte type|p pointer info|p pointer name|p CPropAttrib read|p CPropAttrib write|p pointer default_value|i int array_length|i int address"},
    {"CEnumMember", nullptr, "Rtti", "p pointer name|i int value"},
    {"CEnum", nullptr, "Rtti", "m short unit_id|e byte type|p pointer name|p pointer members"},
    {"CLib", nullptr, "Rtti", "i int hash|p pointer name|p pointer hInst"},
    {"CLibProc", nullptr, "Rtti",
     "p pointer proc|e byte return_type|e byte type|b bool unicode|b bool late|i int esp_size|i int hash|p pointer name|i int param_count|p pointer param_labels|p CLib library"},
    {"CMethod", nullptr, "Rtti", "e byte type|e byte access|e byte modifier|e byte var_counts|p pointer var_types"},
    {"CMethodInfo", "CMethod", "Rtti", "p pointer name|i int hash|i int name_hash|p pointer line"},
    {"CMethodLine", nullptr, "Rtti", "i int lineno|p pointer ptr"},
    {"tagPOINT", nullptr, "Windef", "i LONG x|i LONG y"},
    {"tagRECT", nullptr, "Windef", "i LONG left|i LONG top|i LONG right|i LONG bottom"},
    {"tagSIZE", nullptr, "Windef", "i LONG cx|i LONG cy"},
    {"FILETIME", nullptr, "Windef", "i DWORD dwLowDateTime|i DWORD dwHighDateTime"},
    {"SYSTEMTIME", nullptr, "Windef",
     "m WORD wYear|m WORD wMonth|m WORD wDayOfWeek|m WORD wDay|m WORD wHour|m WORD wMinute|m WORD wSecond|m WORD wMilliseconds"},
    {"tagMSG", nullptr, "Winuser",
     "p HWND hwnd|i UINT message|n WPARAM wParam|n LPARAM lParam|i DWORD time|p tagPOINT pt new"},
    {"tagPAINTSTRUCT", nullptr, "Winuser",
     "p HDC hdc|i BOOL fErase|p tagRECT rcPaint new|i BOOL fRestore|i BOOL fIncUpdate|e BYTE rgbReserved 32"},
    {"tagWNDCLASSEXW", nullptr, "Winuser",
     "i UINT cbSize|i UINT style|p WNDPROC lpfnWndProc|i int cbClsExtra|i int cbWndExtra|p HINSTANCE hInstance|p HICON hIcon|p HCURSOR hCursor|p HBRUSH hbrBackground|p LPCWSTR lpszMenuName|p LPCWSTR lpszClassName|p HICON hIconSm"},
    {"tagWINDOWPLACEMENT", nullptr, "Winuser",
     "i UINT length|i UINT flags|i UINT showCmd|p tagPOINT ptMinPosition new|p tagPOINT ptMaxPosition new|p tagRECT rcNormalPosition new"},
    {"tagMONITORINFO", nullptr, "Winuser", "i DWORD cbSize|p tagRECT rcMonitor new|p tagRECT rcWork new|i DWORD dwFlags"},
    {"tagTRACKMOUSEEVENT", nullptr, "Winuser", "i DWORD cbSize|i DWORD dwFlags|p HWND hwndTrack|i DWORD dwHoverTime"},
    {"tagMENUITEMINFOW", nullptr, "Winuser",
     "i UINT cbSize|i UINT fMask|i UINT fType|i UINT fState|i UINT wID|p HMENU hSubMenu|p HBITMAP hbmpChecked|p HBITMAP hbmpUnchecked|n ULONG_PTR dwItemData|p LPWSTR dwTypeData|i UINT cch|p HBITMAP hbmpItem"},
    {"tagTOUCHINPUT", nullptr, "Winuser",
     "i LONG x|i LONG y|p HANDLE hSource|i DWORD dwID|i DWORD dwFlags|i DWORD dwMask|i DWORD dwTime|n ULONG_PTR dwExtraInfo|i DWORD cxContact|i DWORD cyContact"},
    {"LOGFONTW", nullptr, "Windows",
     "i LONG lfHeight|i LONG lfWidth|i LONG lfEscapement|i LONG lfOrientation|i LONG lfWeight|e BYTE lfItalic|e BYTE lfUnderline|e BYTE lfStrikeOut|e BYTE lfCharSet|e BYTE lfOutPrecision|e BYTE lfClipPrecision|e BYTE lfQuality|e BYTE lfPitchAndFamily|c WCHAR lfFaceName 32"},
    {"TEXTMETRICW", nullptr, "Windows",
     "i LONG tmHeight|i LONG tmAscent|i LONG tmDescent|i LONG tmInternalLeading|i LONG tmExternalLeading|i LONG tmAveCharWidth|i LONG tmMaxCharWidth|i LONG tmWeight|i LONG tmOverhang|i LONG tmDigitizedAspectX|i LONG tmDigitizedAspectY|c WCHAR tmFirstChar|c WCHAR tmLastChar|c WCHAR tmDefaultChar|c WCHAR tmBreakChar|e BYTE tmItalic|e BYTE tmUnderlined|e BYTE tmStruckOut|e BYTE tmPitchAndFamily|e BYTE tmCharSet"},
    {"BITMAPINFOHEADER", nullptr, "Windows",
     "i DWORD biSize|i LONG biWidth|i LONG biHeight|m WORD biPlanes|m WORD biBitCount|i DWORD biCompression|i DWORD biSizeImage|i LONG biXPelsPerMeter|i LONG biYPelsPerMeter|i DWORD biClrUsed|i DWORD biClrImportant"},
    {"RGBQUAD", nullptr, "Windows", "e BYTE rgbBlue|e BYTE rgbGreen|e BYTE rgbRed|e BYTE rgbReserved"},
    {"BITMAPINFO", nullptr, "Windows", "p BITMAPINFOHEADER bmiHeader new|p RGBQUAD bmiColors new"},
    {"WIN32_FIND_DATAW", nullptr, "Windows",
     "i DWORD dwFileAttributes|p FILETIME ftCreationTime new|p FILETIME ftLastAccessTime new|p FILETIME ftLastWriteTime new|i DWORD nFileSizeHigh|i DWORD nFileSizeLow|i DWORD dwReserved0|i DWORD dwReserved1|c WCHAR cFileName 260|c WCHAR cAlternateFileName 14"},
    {"SECURITY_ATTRIBUTES", nullptr, "Windows", "i DWORD nLength|p LPVOID lpSecurityDescriptor|i BOOL bInheritHandle"},
    {"CRITICAL_SECTION", nullptr, "Windows",
     "p PVOID DebugInfo|i LONG LockCount|i LONG RecursionCount|p HANDLE OwningThread|p HANDLE LockSemaphore|n ULONG_PTR SpinCount"},
    {"GUID", nullptr, "Ole32", "i DWORD Data1|m WORD Data2|m WORD Data3|e BYTE Data4 8"},
    {"IUnknown", nullptr, "Ole32", "p pointer lpVtbl"},
    {"IDispatch", "IUnknown", "Ole32", ""},
    {"VARIANT", nullptr, "Ole32", "m VARTYPE vt|m WORD wReserved1|m WORD wReserved2|m WORD wReserved3|l LONGLONG llVal"},
    {"NOTIFYICONDATAW", nullptr, "Shell32",
     "i DWORD cbSize|p HWND hWnd|i UINT uID|i UINT uFlags|i UINT uCallbackMessage|p HICON hIcon|c WCHAR szTip 128|i DWORD dwState|i DWORD dwStateMask|c WCHAR szInfo 256|i UINT uVersion|c WCHAR szInfoTitle 64|i DWORD dwInfoFlags|p GUID guidItem new|p HICON hBalloonIcon"},
    {"D2D1_POINT_2F", nullptr, "Direct2D", "f FLOAT x|f FLOAT y"},
    {"D2D1_SIZE_F", nullptr, "Direct2D", "f FLOAT width|f FLOAT height"},
    {"D2D1_RECT_F", nullptr, "Direct2D", "f FLOAT left|f FLOAT top|f FLOAT right|f FLOAT bottom"},
    {"D2D1_COLOR_F", nullptr, "Direct2D", "f FLOAT r|f FLOAT g|f FLOAT b|f FLOAT a"},
    {"D2D1_MATRIX_3X2_F", nullptr, "Direct2D",
     "f FLOAT m11|f FLOAT m12|f FLOAT m21|f FLOAT m22|f FLOAT dx|f FLOAT dy"},
    {"D2D1_ROUNDED_RECT", nullptr, "Direct2D", "p D2D1_RECT_F rect new|f FLOAT radiusX|f FLOAT radiusY"},
    {"D2D1_ELLIPSE", nullptr, "Direct2D", "p D2D1_POINT_2F point new|f FLOAT radiusX|f FLOAT radiusY"},
    {"ID2D1Resource", "IUnknown", "Direct2D", ""},
    {"ID2D1Brush", "ID2D1Resource", "Direct2D", ""},
    {"DWRITE_TEXT_RANGE", nullptr, "DWrite", "i UINT32 startPosition|i UINT32 length"},
    {"DWRITE_TEXT_METRICS", nullptr, "DWrite",
     "f FLOAT left|f FLOAT top|f FLOAT width|f FLOAT widthIncludingTrailingWhitespace|f FLOAT height|f FLOAT layoutWidth|f FLOAT layoutHeight|i UINT32 maxBidiReorderingDepth|i UINT32 lineCount"},
    {"IDWriteTextLayout", "IUnknown", "DWrite", ""},
};

// Prefixes for made-up records by unit.
const char* struct_prefix(const std::string& unit) {
    // Compared by unit name; units without a case of their own get the plain "tag". With the noun
    // Color and the suffix INFO, Direct2D gives D2D1_COLORINFO and Winuser gives tagCOLORINFO.
    if (unit == "Direct2D") return "D2D1_";
    if (unit == "DWrite") return "DWRITE_";
    if (unit == "Wincodec") return "WIC";
    if (unit == "TOM") return "TOM_";
    if (unit == "Dwmapi") return "DWM_";
    if (unit == "CommCtrl") return "tagNM";
    return "tag";
}

// An empty string gives an empty list, which is how a record without members ends up with no
// fields. A separator at the end adds nothing, but two in a row give an empty piece, and
// add_struct_fields() cannot parse a piece shorter than two characters, so the tables must not
// contain doubled separators.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find(sep, at);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Covers Windef to TOM by position in kUnitSpecs. Inserting or moving a unit near either end
// requires changing these bounds, or the unit gets the wrong naming style for its types,
// enumerations and records.
bool is_windows_unit(int unit) { return unit >= 2 && unit <= 17; }

// Converts ASCII letters only and independently of the locale; digits and other characters pass
// through, so Label2 becomes LABEL2.
std::string upper(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Spread `total` over the weights, exactly (largest remainders win).
std::vector<int> distribute(int total, const std::vector<int>& weights) {
    // A trace with total 10 and weights {1, 2, 4}, sum 7: the products 10, 20 and 40 give
    // quotients 1, 2 and 5 with remainders 3, 6 and 5. Eight are handed out, and the two left go
    // to the largest remainders, indexes 1 and 2, for a result of {1, 3, 6}.
    long sum = 0;
    for (int w : weights) sum += w;
    std::vector<int> out(weights.size(), 0);
    // Without any weight there is nothing to share by, and the division below would be by zero, so
    // all entries stay at 0 whatever the total is.
    if (sum == 0) return out;
    std::vector<std::pair<long, int>> rest;
    int given = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        long q = static_cast<long>(total) * weights[i];
        out[i] = static_cast<int>(q / sum);
        given += out[i];
        // The index is stored negated so that the descending sort settles equal remainders in
        // favour of the lower index. The result then depends only on the input, not on how
        // std::sort happens to order ties.
        rest.push_back({q % sum, -static_cast<int>(i)});
    }
    std::sort(rest.begin(), rest.end(), std::greater<>());
    // The units still missing are fewer than the entries with a non-zero remainder, because each
    // remainder is below the sum. An entry of weight 0 therefore never receives one, which is what
    // keeps classes out of units without code.
    for (int k = 0; given < total; ++k, ++given) out[-rest[k % rest.size()].second]++;
    return out;
}

// Fills an empty Model unit by unit. Records refer to each other by index, and those indexes stay
// correct because the builder only appends. It draws from one shared generator, so adding,
// removing or moving a single draw changes the made-up names and choices that follow it.
class Builder {
public:
    // Keeps references to both arguments, which must outlive the builder. The model is expected to
    // be empty, since run() takes the position of a unit in kUnitSpecs as its index in the model.
    Builder(Model& m, Rng& rng) : m_(m), r_(rng) {}

    void run() {
        // All units are entered before anything else so that the per-unit steps can read their
        // names by index.
        for (const UnitSpec& u : kUnitSpecs) m_.units.push_back({u.name, u.code, {}});
        // Must come before the first made-up name. Aliases are added to the model only when their
        // unit is reached, and an earlier unit could otherwise take a name such as HTHEME first.
        reserve_fixed_names();
        // Base types belong to unit 0 and name themselves as their own base, so they are written
        // like any other type line.
        for (const auto& [code, name] : kBaseTypes) m_.types.push_back({code, name, name, 0});
        // What remains of kTypeLines after the two fixed tables; the static_assert above keeps it
        // from going negative.
        int made_types = kTypeLines - static_cast<int>(std::size(kBaseTypes)) - static_cast<int>(std::size(kAliases));
        std::vector<int> tw, ew, sw, cw;
        for (const UnitSpec& u : kUnitSpecs) {
            tw.push_back(u.types);
            ew.push_back(u.enums);
            sw.push_back(u.structs);
            // A class weight in a unit without code is ignored, so the code flag wins over the
            // table.
            cw.push_back(u.code ? u.classes : 0);
        }
        // Fixed records count towards kStructLines, so they are taken off before the rest is
        // shared out. The extra one is added by global_struct() and is not in kStructs.
        int fixed_structs = static_cast<int>(std::size(kStructs)) + 1;  // + Global
        // Has to match what unit_classes() adds outside its counted loop. Three named classes,
        // fifteen pointer classes and comobject make 19; another fixed class added without
        // changing this sum would put the class count over kClassLines by one.
        int fixed_classes = 3 + static_cast<int>(std::size(kNativePointerClasses)) + 1;  // object, CClass, Exception, comobject
        std::vector<int> types_per = distribute(made_types, tw);
        std::vector<int> enums_per = distribute(kEnumLines, ew);
        std::vector<int> structs_per = distribute(kStructLines - fixed_structs, sw);
        std::vector<int> classes_per = distribute(kClassLines - fixed_classes, cw);
        // Within a unit the order is a dependency: class fields draw on the unit's enumerations
        // and embed its records, so both must exist before the classes. Across units the ascending
        // order makes the choices look backwards only, to units already built.
        for (int u = 0; u < kUnits; ++u) {
            unit_types(u, types_per[u]);
            unit_enums(u, enums_per[u]);
            unit_structs(u, structs_per[u]);
            unit_classes(u, classes_per[u]);
        }
    }

private:
    Model& m_;
    Rng& r_;
    // One set for all kinds, so an enumeration cannot share a name with a class, an alias or a
    // record. The names are compared case-sensitively.
    std::set<std::string> names_;      // every type, enum, class and struct name
    // Only classes and records are entered here. Two different names with the same hash would be
    // indistinguishable in such a table, so the second is refused as if it were a duplicate.
    std::set<uint32_t> class_hashes_;  // the class table is looked up by hash

    // Covers base types and aliases only. The fixed classes and records enter the set when their
    // own unit is built, through take_class_name().
    void reserve_fixed_names() {
        for (const auto& [c, n] : kBaseTypes) names_.insert(n);
        for (const AliasSpec& a : kAliases) names_.insert(a.name);
    }

    // Claims a name for a class or record. It returns false and changes nothing if the name is in
    // use or its hash collides with an earlier one; made-up names are then drawn or composed
    // again. The fixed declarations ignore the result and are added in either case, since their
    // names are not negotiable.
    bool take_class_name(const std::string& name) {
        if (names_.count(name) || class_hashes_.count(qob::name_hash(name.c_str()))) return false;
        names_.insert(name);
        class_hashes_.insert(qob::name_hash(name.c_str()));
        return true;
    }

    // Draws with equal chance and may repeat itself, so callers that need distinct names check for
    // duplicates themselves.
    std::string noun() { return kNouns[r_.below(std::size(kNouns))]; }

    // ---- types ------------------------------------------------------------
    void unit_types(int u, int made) {
        // Takes the unit's aliases from the table first, then adds `made` further types. The
        // made-up names never repeat an alias, even one of a later unit, because all aliases were
        // reserved at the start.
        const std::string& un = m_.units[u].name;
        for (const AliasSpec& a : kAliases)
            if (un == a.unit) m_.types.push_back({a.code, a.name, a.base, u});
        for (int k = 0; k < made; ++k) {
            // Event types of the unit's own classes, or handle types.
            for (int tries = 0; tries < 50; ++tries) {
                // Brush gives HBRUSH, which is reserved as an alias, so that draw is rejected and
                // the next attempt starts afresh, including the choice between the two styles.
                // After 50 rejected draws the slot is dropped. The line this saves is not lost
                // from the total, because build_declarations() counts the types really present and
                // fills up with enumeration values.
                std::string name;
                char code;
                const char* base;
                // In a Windows unit the test is already true and no chance is drawn, so those
                // units get handle types only. Elsewhere about 30 in 100 are handles and the
                // others event types.
                if (is_windows_unit(u) || r_.chance(30)) {
                    name = "H" + upper(noun());
                    code = 'p';
                    base = "pointer";
                } else {
                    name = "T" + noun() + "Event";
                    code = 't';
                    base = "method";
                }
                if (names_.count(name)) continue;
                names_.insert(name);
                m_.types.push_back({code, name, base, u});
                break;
            }
        }
    }

    // ---- enumerations -----------------------------------------------------
    void unit_enums(int u, int count) {
        // Adds `count` enumerations that have a name and a storage type but no values yet. The
        // values have to wait until all other lines are known, because their number is what makes
        // the metadata come out at the requested length.
        const std::string& un = m_.units[u].name;
        static const char* kEnumSuffixes[] = {"Kind", "Style", "State", "Mode", "Align", "Position", "Type", "Action", "Flags", "Options"};
        for (int k = 0; k < count; ++k) {
            for (int tries = 0; tries < 100; ++tries) {
                std::string name;
                // Windows units get names like COLOR_STYLE. The others get C, the unit stem half
                // of the time, a noun and a suffix: in UIThemes that is CThemesColorKind or
                // CColorKind. The stem gives the names more variety between units, so fewer draws
                // collide.
                if (is_windows_unit(u)) {
                    name = upper(noun()) + "_";
                    name += upper(kEnumSuffixes[r_.below(std::size(kEnumSuffixes))]);
                } else {
                    name = "C";
                    if (r_.chance(50)) name += stem(un);
                    name += noun();
                    name += kEnumSuffixes[r_.below(std::size(kEnumSuffixes))];
                }
                if (names_.count(name)) continue;
                names_.insert(name);
                EnumDecl e;
                e.name = name;
                // 'i' is stored as an int and 'e' as a byte. class_field() asks recent_enum() for
                // one letter or the other, so a field's type letter agrees with that of the
                // enumeration it names.
                e.type = r_.chance(85) ? 'i' : 'e';
                e.unit = u;
                m_.enums.push_back(e);
                break;
            }
        }
    }

    // Drops a leading UI so that callers can add their own prefix without doubling it: UIMenus
    // gives Menus, and unit_classes() makes CUIMenus of that. The unit called just UI is too short
    // for the test and is returned whole, as is DB.
    static std::string stem(const std::string& unit) {
        if (unit.size() > 2 && unit[0] == 'U' && unit[1] == 'I') return unit.substr(2).empty() ? "UI" : unit.substr(2);
        return unit;
    }

    // ---- structs ----------------------------------------------------------
    void add_struct_fields(ClassDecl& c, const std::string& specs) {
        // A trace of "c WCHAR szTip 128": the letter c is the type, the text from position 2 is
        // "WCHAR szTip 128", its first word is the type name, the next is the member name and the
        // number becomes the array length. Each spec needs at least the letter and the space after
        // it.
        for (const std::string& s : split(specs, '|')) {
            char code = s[0];
            std::string rest = s.substr(2);
            size_t sp = rest.find(' ');
            Field f;
            f.type = code;
            f.tname = rest.substr(0, sp);
            std::string tail = rest.substr(sp + 1);
            size_t sp2 = tail.find(' ');
            f.name = tail.substr(0, sp2);
            if (sp2 != std::string::npos) {
                std::string n = tail.substr(sp2 + 1);
                // -1 marks an embedded record and a positive number an array length. Without a
                // third word the member keeps its default from Field. field_line() turns the
                // negative value back into "new".
                f.array = n == "new" ? -1 : std::atoi(n.c_str());
            }
            c.fields.push_back(f);
        }
    }

    void unit_structs(int u, int made) {
        // Adds the unit's fixed records, then `made` invented ones, so an invented record can
        // embed or derive from a fixed record of its own unit. `made` does not include the fixed
        // ones.
        const std::string& un = m_.units[u].name;
        for (const StructSpec& s : kStructs) {
            if (un != s.unit) continue;
            ClassDecl c;
            c.name = s.name;
            c.is_struct = true;
            c.unit = u;
            // Looked up before the record itself is appended, so a base always has the lower
            // index. chain() and the writer depend on that.
            c.base = s.base ? m_.find_class(s.base) : -1;
            // Enters the name so that later made-up records avoid it. The result is not needed
            // because a fixed record is added regardless.
            take_class_name(c.name);
            add_struct_fields(c, s.fields);
            m_.classes.push_back(c);
        }
        for (int k = 0; k < made; ++k) made_struct(u);
        // Added once, after the other records of System.
        if (u == 0) global_struct();
    }

    // A made-up record: Windows-style Hungarian field names in the
    // declaration units, F-prefixed ones elsewhere.
    void made_struct(int u) {
        // Builds one record from a name, an occasional base and a random set of fields, and
        // appends it last. While it is being filled it is not in the model, so a field cannot
        // embed the record it belongs to.
        const std::string& un = m_.units[u].name;
        static const char* kStructSuffixes[] = {"INFO", "DATA", "PARAMS", "DESC", "STRUCT", "PROPERTIES", "METRICS", "OPTIONS"};
        ClassDecl c;
        c.is_struct = true;
        c.unit = u;
        // A refused name, either taken or colliding by hash, leads to a new draw of both noun and
        // suffix, so one unlucky pair does not block the record.
        for (int tries = 0; tries < 200; ++tries) {
            std::string name;
            if (is_windows_unit(u)) {
                name = std::string(struct_prefix(un)) + upper(noun());
                name += kStructSuffixes[r_.below(std::size(kStructSuffixes))];
            } else
                name = "T" + stem(un) + noun() + "Record";
            if (take_class_name(name)) {
                c.name = name;
                break;
            }
        }
        // Interface records derive from IUnknown now and then.
        if (is_windows_unit(u) && r_.chance(6)) c.base = m_.find_class("IUnknown");
        // The number of draws, not of fields. A repeated name is skipped without another try, so a
        // record may have fewer fields than this, but at least one, because the first draw cannot
        // be a repeat.
        int n = r_.range(2, 12);
        std::set<std::string> used;
        for (int k = 0; k < n; ++k) {
            Field f = made_struct_field(u);
            if (used.count(f.name)) continue;
            used.insert(f.name);
            c.fields.push_back(f);
        }
        m_.classes.push_back(c);
    }

    // Makes one field from a noun and a weighted kind. The same kind is named in two styles: with
    // the noun Size, case 0 gives the DWORD dwSize in a Windows unit and the int FSize elsewhere.
    // The prefix differs between most kinds in the Windows style, so the same noun can occur twice
    // in a record there; with F it cannot.
    Field made_struct_field(int u) {
        Field f;
        std::string nn = noun();
        bool win = is_windows_unit(u);
        // The weights add up to 100 and can be read as percentages. The list must have one entry
        // per case, the last standing for the default branch; an entry more would also fall into
        // the default.
        int pick = r_.weighted({30, 18, 8, 6, 5, 5, 4, 4, 4, 4, 3, 3, 4, 2});
        switch (pick) {
            case 0: f = {'i', win ? "DWORD" : "int", (win ? "dw" : "F") + nn}; break;
            case 1: f = {'p', win ? "HANDLE" : "pointer", (win ? "h" : "F") + nn}; break;
            case 2: f = {'p', win ? "LPWSTR" : "pointer", (win ? "lpsz" : "F") + nn}; break;
            case 3: f = {'i', win ? "UINT" : "int", (win ? "c" : "F") + nn}; break;
            case 4: f = {'m', win ? "WORD" : "short", (win ? "w" : "F") + nn}; break;
            case 5: f = {'e', win ? "BYTE" : "byte", (win ? "b" : "F") + nn}; break;
            case 6: f = {'f', win ? "FLOAT" : "float", (win ? "fl" : "F") + nn}; break;
            case 7: f = {'d', "double", (win ? "db" : "F") + nn}; break;
            case 8: f = {'n', win ? "LPARAM" : "native", (win ? "l" : "F") + nn}; break;
            // The fourth value in cases 9 and 10 is the array length. The shorter initialisers
            // leave it at its default, a plain single member.
            case 9: f = {'c', win ? "WCHAR" : "char", (win ? "sz" : "F") + nn, r_.pick(std::vector<int>{16, 32, 64, 128, 260})}; break;
            case 10: f = {'e', "BYTE", (win ? "rgb" : "F") + nn, r_.pick(std::vector<int>{4, 8, 16, 32})}; break;
            case 11: f = {'l', win ? "LONGLONG" : "long", (win ? "ll" : "F") + nn}; break;
            case 12: {
                // An embedded record declared earlier.
                const char* embed[] = {"tagRECT", "tagPOINT", "tagSIZE", "FILETIME", "SYSTEMTIME", "D2D1_RECT_F", "D2D1_POINT_2F", "GUID"};
                std::string s = embed[r_.below(std::size(embed))];
                // Which names can be found depends on how far the build has come. D2D1_RECT_F, for
                // instance, is unknown until Direct2D and becomes tagRECT before that.
                if (m_.find_class(s) < 0) s = "tagRECT";
                // System and Rtti are built before Windef, so for them even tagRECT is missing. An
                // int member takes its place, which keeps a record from embedding a type declared
                // later.
                if (m_.find_class(s) < 0) return {'i', "int", (win ? "n" : "F") + nn};
                // -1 marks the member as embedded, which is written as "new"; without it the line
                // would declare a mere pointer to the record.
                f = {'p', s, (win ? "rc" : "F") + nn, -1};
                break;
            }
            default:
                // The chance is drawn only outside the Windows units, where half of these fields
                // are strings. A Windows unit gets a bool here, as script strings do not belong in
                // its records.
                if (!win && r_.chance(50)) f = {'s', "string", "F" + nn};
                else f = {'b', "bool", (win ? "f" : "F") + nn};
                break;
        }
        return f;
    }

    // Builds the one record that holds program-wide variables. Its members are fixed and include
    // each of the common type letters, from pointer and string to method and long, so every kind
    // of global access has a target.
    void global_struct() {
        ClassDecl g;
        g.name = "Global";
        g.is_struct = true;
        g.unit = 0;
        take_class_name(g.name);
        g.fields.push_back({'p', "pointer", "System"});
        const char* fixed[][3] = {
            {"p", "pointer", "HInstance"},  {"p", "pointer", "Application"}, {"p", "pointer", "Screen"},
            {"p", "pointer", "Clipboard"},  {"p", "pointer", "MainForm"},    {"p", "pointer", "uiTheme"},
            {"p", "pointer", "Settings"},   {"p", "pointer", "Translator"},  {"p", "pointer", "NoteManager"},
            {"p", "pointer", "AppManager"}, {"p", "pointer", "D2DFactory"},  {"p", "pointer", "DWriteFactory"},
            {"p", "pointer", "Mouse"},      {"p", "pointer", "TrayIcon"},    {"p", "pointer", "SnackBars"},
            {"s", "string", "AppDataPath"}, {"s", "string", "AppName"},      {"s", "string", "Language"},
            {"s", "string", "SettingsFile"}, {"s", "string", "ExtensionFile"}, {"s", "string", "LastError"},
            {"i", "int", "Dpi"},            {"i", "int", "OSVersion"},       {"i", "int", "ThemeMode"},
            {"i", "int", "NoteCount"},      {"i", "int", "UniqueId"},        {"i", "int", "TickStart"},
            {"b", "bool", "Terminated"},    {"b", "bool", "Composition"},    {"b", "bool", "DarkMode"},
            {"b", "bool", "Portable"},      {"d", "double", "StartTime"},    {"d", "double", "ScaleFactor"},
            {"e", "byte", "Alpha"},         {"m", "short", "KeyState"},      {"c", "char", "DecimalSeparator"},
            {"f", "float", "FontScale"},    {"n", "native", "HookHandle"},   {"t", "method", "OnIdle"},
            {"l", "long", "Frequency"},
        };
        // The letter is kept as a one-character string in the table, hence the first character of
        // the first column.
        for (auto& f : fixed) g.fields.push_back({f[0][0], f[1], f[2]});
        // The index is taken before the append, when the current size is the position the record
        // is about to get.
        m_.global = static_cast<int>(m_.classes.size());
        m_.classes.push_back(g);
    }

    // ---- classes ----------------------------------------------------------
    void fixed_classes_system() {
        ClassDecl obj;
        obj.name = "object";
        obj.unit = 0;
        take_class_name(obj.name);
        // The last two values are the array length 0 and access 2. The type CClass is named as
        // text and not looked up, so it may be declared later, in Rtti.
        obj.fields.push_back({'p', "CClass", "FClassInfo", 0, 2});
        // The property reads the field directly, and the "0" in the setter's place stands for no
        // setter.
        Property ci{'p', "CClass", "ClassInfo", "FClassInfo", "0"};
        ci.access = 1;
        obj.props.push_back(ci);
        obj.size_hint = 2;
        m_.classes.push_back(obj);

        ClassDecl ex;
        ex.name = "Exception";
        ex.base = m_.find_class("object");
        ex.unit = 0;
        // Every class built by unit_classes() copies this flag from its base, so marking the root
        // marks the whole branch. It leads to fewer fields, no properties and a low weight when
        // bases are chosen.
        ex.exception = true;
        take_class_name(ex.name);
        ex.fields.push_back({'s', "string", "FMessage"});
        ex.fields.push_back({'s', "string", "FStackTrace"});
        ex.fields.push_back({'s', "string", "FExceptionClass"});
        ex.props.push_back({'s', "string", "Message", "FMessage", "FMessage"});
        // Readable through its field but without a setter, unlike Message above, which is read and
        // written through the same field.
        ex.props.push_back({'s', "string", "StackTrace", "FStackTrace", "0"});
        ex.size_hint = 2;
        m_.exception = static_cast<int>(m_.classes.size());
        m_.classes.push_back(ex);

        for (const char* n : kNativePointerClasses) {
            ClassDecl p;
            p.name = n;
            p.base = m_.find_class("object");
            p.unit = 0;
            // Written as 1 on the class line and excluded from the two random choices of classes,
            // so no made-up class derives from these or has a field of such a type.
            p.internal = true;
            take_class_name(p.name);
            m_.classes.push_back(p);
        }
    }

    // Adds the class that describes classes. Its members have plain names without the F prefix, so
    // the properties below have to name their fields explicitly. choose_base() skips it by name,
    // which keeps made-up classes from deriving from it, though a field may still be of this type.
    void fixed_class_rtti() {
        ClassDecl c;
        c.name = "CClass";
        c.base = m_.find_class("object");
        c.unit = 1;
        take_class_name(c.name);
        const char* f[][3] = {{"b", "bool", "is_struct"},     {"b", "bool", "internal_class"}, {"m", "short", "unit_id"},
                              {"i", "int", "hash"},           {"i", "int", "size"},            {"p", "pointer", "name"},
                              {"e", "byte", "class_type"},    {"p", "CClass", "base_class"},   {"p", "pointer", "fields"},
                              {"p", "pointer", "properties"}, {"p", "pointer", "methods"},     {"p", "pointer", "ofields"},
                              {"p", "pointer", "constructor"}, {"p", "pointer", "destructor"}, {"p", "pointer", "reserved"}};
        for (auto& x : f) c.fields.push_back({x[0][0], x[1], x[2]});
        c.props.push_back({'p', "CClass", "BaseClass", "base_class", "0"});
        c.props.push_back({'i', "int", "InstanceSize", "size", "0"});
        c.size_hint = 3;
        m_.classes.push_back(c);
    }

    // Adds the unit's fixed classes, which are already off the total, and then `count` more, first
    // from the name list and then with composed names.
    void unit_classes(int u, int count) {
        const std::string& un = m_.units[u].name;
        if (u == 0) fixed_classes_system();
        if (u == 1) fixed_class_rtti();
        if (un == "Ole32") {
            ClassDecl c;
            c.name = "comobject";
            c.base = m_.find_class("object");
            c.unit = u;
            // Internal like the pointer classes, so it is neither a random base nor a random field
            // type.
            c.internal = true;
            take_class_name(c.name);
            m_.classes.push_back(c);
        }
        std::vector<std::string> listed;
        for (const UnitClasses& uc : kClassNames)
            if (un == uc.unit) listed = split(uc.names, ' ');
        int made = 0;
        // k moves on with every name tried and made only with those accepted. A refused name is
        // passed over and does not cost the unit a class. The loop ends because the composed names
        // go on with ever higher numbers and sooner or later one is free.
        for (size_t k = 0; made < count; ++k) {
            std::string name, base;
            if (k < listed.size()) {
                name = listed[k];
                size_t colon = name.find(':');
                if (colon != std::string::npos) {
                    base = name.substr(colon + 1);
                    name = name.substr(0, colon);
                }
            } else {
                size_t j = k - listed.size();
                std::string s = stem(un);
                if (s == "Notes") s = "NotesApp";
                // For UIControls with its 16 listed names, k = 16 gives j = 0 and CUIControls, and
                // j = 1 gives CUIControlsItem. With 20 suffixes, j = 20 starts over with the empty
                // one and appends 20 / 20 + 1, so the name is CUIControls2.
                name = (un.rfind("UI", 0) == 0 ? "CUI" : "C") + s + kClassSuffixes[j % std::size(kClassSuffixes)];
                if (j >= std::size(kClassSuffixes)) name += std::to_string(j / std::size(kClassSuffixes) + 1);
            }
            if (!take_class_name(name)) continue;
            ClassDecl c;
            c.name = name;
            c.unit = u;
            // Only a name with a colon has a set base. Composed names and listed ones without a
            // colon get a weighted choice, so their place in the hierarchy varies with the random
            // sequence.
            c.base = base.empty() ? choose_base(u) : m_.find_class(base);
            // Covers a listed base that has not been declared. It also guarantees a valid index
            // for the next line, which uses it without a check.
            if (c.base < 0) c.base = m_.find_class("object");
            c.exception = m_.classes[c.base].exception;
            c.size_hint = r_.range(1, 6);
            if (!c.exception) c.size_hint += r_.range(0, 4);
            m_.classes.push_back(c);
            // Comes after the append because the members are added to the class in place, and the
            // names to avoid are collected by walking its chain in the model.
            class_members(static_cast<int>(m_.classes.size()) - 1);
            ++made;
        }
    }

    // Bases: an earlier script class, preferring those that already have
    // descendants and those of the same unit.
    int choose_base(int u) {
        // Returns the index of a base drawn by weight. The two vectors run in parallel, so the
        // position weighted() returns leads to the class in cand. cand is never empty here, as
        // object is always in it.
        std::vector<int> cand, w;
        std::vector<int> kids(m_.classes.size(), 0);
        for (const ClassDecl& c : m_.classes)
            if (c.base >= 0) kids[c.base]++;
        for (size_t i = 0; i < m_.classes.size(); ++i) {
            const ClassDecl& c = m_.classes[i];
            if (c.is_struct || c.internal || c.name == "CClass") continue;
            cand.push_back(static_cast<int>(i));
            // Each existing child adds 3 and the same unit adds 6. A class of this unit with two
            // children weighs 2 + 6 + 6 = 14, a childless one elsewhere 2. Classes that already
            // have descendants attract more, so the hierarchy grows deep branches instead of a
            // flat row.
            int weight = 2 + 3 * kids[i] + (c.unit == u ? 6 : 0);
            // Replaces the sum, so an exception class with many children is still rarely drawn. A
            // class that does get one as its base becomes an exception class itself.
            if (c.exception) weight = 1;
            // Fixed instead of computed: nearly every class descends from object, and its growing
            // number of children would otherwise outweigh the rest.
            if (c.name == "object") weight = 25;
            w.push_back(weight);
        }
        return cand[r_.weighted(w)];
    }

    // Field and property lines of a script class.
    void class_members(int ci) {
        // The reference stays valid because nothing below appends to m_.classes; a call that did
        // could move the vector and leave c dangling.
        ClassDecl& c = m_.classes[ci];
        std::set<std::string> taken;
        // Inherited names count as taken as well, so a derived class does not hide a field or
        // property of an ancestor. The chain starts with the class itself, which has no members
        // yet.
        for (int a : m_.chain(ci)) {
            for (const Field& f : m_.classes[a].fields) taken.insert(f.name);
            for (const Property& p : m_.classes[a].props) taken.insert(p.name);
        }
        int nfields = c.exception ? r_.range(0, 2) : r_.range(1, 13);
        for (int k = 0; k < nfields; ++k) {
            Field f = class_field(c);
            // The second test drops the F and compares with property names. If an ancestor has the
            // property Width, a new FWidth is refused, as a property over it could not be called
            // Width. Refused fields are not drawn again, so a class can have fewer than nfields.
            if (taken.count(f.name) || taken.count(f.name.substr(1))) continue;
            taken.insert(f.name);
            c.fields.push_back(f);
        }
        // Properties over some of the own fields: through the field itself or
        // through get_/set_ methods (which the code planner creates).
        int nprops = c.exception ? 0 : r_.range(0, 4);
        // Pointers into c.fields, which is complete at this point. Adding a field after this line
        // could move the vector and invalidate them; the loop below appends only to props. Arrays,
        // embedded records and fields of type 'l' are left out.
        std::vector<const Field*> candidates;
        for (const Field& f : c.fields)
            if (f.array == 0 && f.name.size() > 1 && f.name[0] == 'F' && f.type != 'l') candidates.push_back(&f);
        for (int k = 0; k < nprops && !candidates.empty(); ++k) {
            const Field* f = candidates[r_.below(static_cast<uint32_t>(candidates.size()))];
            std::string pname = f->name.substr(1);
            // Drawing the same field twice gives the same name, so the second attempt ends here.
            // nprops is therefore an upper limit, and a field has at most one property.
            if (taken.count(pname)) continue;
            taken.insert(pname);
            Property p;
            p.type = f->type;
            p.tname = f->tname;
            p.name = pname;
            p.access = r_.chance(70) ? 0 : 1;
            // The field name means direct access, the get_ form a method that has to exist later.
            // For FWidth the two are FWidth and get_Width.
            p.getter = r_.chance(65) ? f->name : "get_" + pname;
            int s = r_.below(10);
            // Four in ten write the field directly, four in ten go through a set_ method and the
            // other two are read-only. Getter and setter are drawn independently, so a property
            // may read the field and write through a method.
            p.setter = s < 4 ? f->name : s < 8 ? "set_" + pname : "0";
            // Only int and bool properties can get a default. A bool's is 1; the others keep what
            // Property starts with. The chance is drawn only for these two types, because && stops
            // at the first false part.
            if ((p.type == 'i' || p.type == 'b') && r_.chance(30)) p.def = std::to_string(p.type == 'b' ? 1 : r_.range(0, 100));
            c.props.push_back(p);
        }
    }

    Field class_field(const ClassDecl& c) {
        std::string nn = noun();
        Field f;
        f.access = r_.chance(75) ? 2 : r_.range(0, 3);
        // These weights add up to 102, so they are only close to percentages. As in
        // made_struct_field(), the number of entries has to match the cases, with the last one for
        // the default branch.
        int pick = r_.weighted({26, 22, 11, 12, 4, 3, 2, 3, 2, 3, 3, 6, 3, 2});
        switch (pick) {
            case 0: {  // an object or a handle
                // Out of ten, five are objects of some script class already declared, three are
                // Windows handles and two are untyped pointers. All three share the letter p and
                // differ only in the type name.
                int t = r_.below(10);
                if (t < 5) {
                    // The class may be the one being built, as it is already in the model, so a
                    // field can refer to its own class the way a list node does.
                    int cls = random_script_class();
                    f = {'p', m_.classes[cls].name, "F" + nn};
                } else if (t < 8) {
                    f = {'p', r_.pick(std::vector<std::string>{"HWND", "HDC", "HFONT", "HBRUSH", "HBITMAP", "HICON", "HMENU", "HANDLE"}), "F" + nn};
                } else {
                    f = {'p', "pointer", "F" + nn};
                }
                break;
            }
            case 1: {  // int, or an enumeration of the unit or an earlier one
                // Null when no int enumeration is in reach; the field is then int or its alias
                // Integer. With one in reach, 40 in 100 fields use it.
                const EnumDecl* e = recent_enum(c.unit, 'i');
                if (e && r_.chance(40)) f = {'i', e->name, "F" + nn};
                else f = {'i', r_.chance(70) ? "int" : "Integer", "F" + nn};
                break;
            }
            case 2: f = {'s', "string", "F" + nn}; break;
            case 3: f = {'b', "bool", "F" + nn}; break;
            case 4: f = {'d', r_.chance(50) ? "double" : "CDateTime", "F" + nn}; break;
            case 5: {
                const EnumDecl* e = recent_enum(c.unit, 'e');
                f = {'e', e ? e->name : "byte", "F" + nn};
                break;
            }
            case 6: f = {'c', "char", "F" + nn}; break;
            case 7: f = {'m', "short", "F" + nn}; break;
            case 8: f = {'l', "int64", "F" + nn}; break;
            case 9: f = {'f', "float", "F" + nn}; break;
            case 10: f = {'n', r_.chance(50) ? "native" : "LPARAM", "F" + nn}; break;
            case 11: f = {'t', r_.pick(std::vector<std::string>{"Event", "TNotifyEvent", "method"}), "FOn" + nn}; break;
            case 12: {  // an embedded record
                const char* embed[] = {"tagRECT", "tagPOINT", "tagSIZE", "D2D1_RECT_F", "D2D1_COLOR_F", "LOGFONTW", "SYSTEMTIME"};
                std::string s = embed[r_.below(std::size(embed))];
                // No further fallback is needed: System and Rtti have a class weight of 0, so
                // every class with random members is built after Windef has added tagRECT.
                if (m_.find_class(s) < 0) s = "tagRECT";
                f = {'p', s, "F" + nn, -1};
                break;
            }
            default: f = {'c', "WCHAR", "F" + nn, r_.pick(std::vector<int>{16, 32, 64})}; break;
        }
        // Has to follow the switch. Each branch assigns a whole new Field and so resets the access
        // along with the rest; drawn before, it would be lost.
        f.access = r_.chance(75) ? 2 : r_.range(0, 3);
        return f;
    }

    // Draws until it meets a class that is neither a record nor internal, so all such classes are
    // equally likely. It would not return if there were none, but object is there before the first
    // class gets members. Exceptions and CClass are possible results.
    int random_script_class() {
        for (;;) {
            int i = static_cast<int>(r_.below(static_cast<uint32_t>(m_.classes.size())));
            const ClassDecl& c = m_.classes[i];
            if (!c.is_struct && !c.internal) return i;
        }
    }

    // Draws an enumeration with the given letter from the unit itself or the twelve before it:
    // unit 20 sees units 8 to 20. The window makes classes use types near their own subject. The
    // result points into m_.enums and is good only until an enumeration is added, so callers copy
    // the name at once.
    const EnumDecl* recent_enum(int unit, char type) {
        std::vector<const EnumDecl*> v;
        for (const EnumDecl& e : m_.enums)
            if (e.type == type && e.unit <= unit && e.unit + 12 >= unit) v.push_back(&e);
        if (v.empty()) return nullptr;
        return v[r_.below(static_cast<uint32_t>(v.size()))];
    }
};

// Ends each line with CR and LF explicitly, whatever the platform. The caller should write the
// buffer in binary mode, since a text-mode stream on Windows would add a second CR.
void emit(std::string& out, const std::string& line) {
    out += line;
    out += "\r\n";
}

// The leading 0 marks a field, where prop_line() has a 1. The class field of object, with access 2
// and no array, becomes "0 2 p CClass FClassInfo 0"; an embedded record ends in "new" instead of a
// number. The parts are separated by single spaces, so no name may contain one.
std::string field_line(const Field& f) {
    std::string s = "0 " + std::to_string(f.access) + " " + f.type + " " + f.tname + " " + f.name + " ";
    s += f.array < 0 ? "new" : std::to_string(f.array);
    return s;
}

// Getter and setter are written as names, either of a field or of a method, and "0" where there is
// none. The default value comes last.
std::string prop_line(const Property& p) {
    return "1 " + std::to_string(p.access) + " " + p.type + " " + p.tname + " " + p.name + " " + p.getter + " " +
           p.setter + " " + p.def;
}

// The unit whose section a library's procedures are declared in.
const char* proc_unit(const std::string& lib) {
    // The comparison is exact, so library names have to be in lower case as written here. Any
    // other library goes to Windows. Each unit returned must exist in kUnitSpecs: write_metadata()
    // prints a procedure only under a matching unit, while the line count includes all of them.
    if (lib == "kernel32.dll") return "Kernel32";
    if (lib == "user32.dll") return "User32";
    if (lib == "gdi32.dll") return "Gdi32";
    if (lib == "ole32.dll" || lib == "oleaut32.dll") return "Ole32";
    if (lib == "shlwapi.dll") return "Shlwapi";
    if (lib == "imm32.dll") return "Imm";
    if (lib == "shell32.dll") return "Shell32";
    if (lib == "dwmapi.dll") return "Dwmapi";
    if (lib == "d2d1.dll" || lib == "d3d10_1.dll") return "Direct2D";
    if (lib == "dwrite.dll") return "DWrite";
    if (lib == "winmm.dll") return "MediaPlayer";
    if (lib == "msftedit.dll") return "UIRichEditBox";
    if (lib == "msvcrt.dll") return "Utilities";
    return "Windows";
}

struct ProcRow {
    const char* name;
    char ret;
    const char* args;
    const char* library;
    bool late;
    const char* convention;
};
// The rows come from an include file that calls PROC once per procedure. The macro is defined just
// for this expansion and removed again, so another place can include the same list with a
// different meaning.
const ProcRow kProcRows[] = {
#define PROC(name, ret, args, lib, late, conv) {name, ret, args, lib, late, conv},
#include "native_procs.inc"
#undef PROC
};
// Catches a procedure added to or removed from the list without adjusting the fixed count.
static_assert(std::size(kProcRows) == kProcLines);

// Filled in the same way as the procedure table. These names go into the model only and do not
// take up a metadata line.
const char* const kStdNames[] = {
#define STD(name) name,
#include "std_names.inc"
#undef STD
};

}  // namespace

// Declared ahead because build_declarations() needs the count and the definition stands next to
// the writer it has to agree with.
int metadata_lines_without_values(const Model& m);

// Fills the model so that write_metadata() produces metadata_lines lines. Everything with a fixed
// size is added first, and the enumeration values then make up the difference. Procedures must be
// in the model before the count is taken, or their lines would come on top of the requested
// number.
void build_declarations(Model& m, Rng& rng, int metadata_lines) {
    Builder b(m, rng);
    b.run();
    for (const ProcRow& p : kProcRows) m.procs.push_back({p.name, p.ret, p.args, p.library, p.late, p.convention});
    for (const char* n : kStdNames) m.std_names.push_back(n);
    // Enumeration values: at least two each, the rest spread at random.
    std::vector<int> counts(m.enums.size(), 2);
    // With 1000 lines wanted, 900 without values and 30 enumerations, the base of two values each
    // takes 60 and 40 are left to hand out one at a time. If the request is smaller than the
    // minimum, left is negative, nothing is added and the output is longer than asked for. A
    // positive rest needs at least one enumeration.
    int left = metadata_lines - metadata_lines_without_values(m) - 2 * static_cast<int>(m.enums.size());
    while (left-- > 0) counts[rng.below(static_cast<uint32_t>(counts.size()))]++;
    for (size_t i = 0; i < m.enums.size(); ++i) {
        EnumDecl& e = m.enums[i];
        // Starts empty for each enumeration, so names are unique within one but may recur in
        // others.
        std::set<std::string> used;
        // An enumeration with Flags in its name, in exactly this spelling, starts at 1 and
        // doubles: 1, 2, 4, 8. The others start at 0.
        int value = e.name.find("Flags") != std::string::npos ? 1 : 0;
        bool flags = value == 1;
        for (int k = 0; k < counts[i]; ++k) {
            std::string n = kValueWords[rng.below(std::size(kValueWords))];
            while (used.count(n)) {
                // Replaces the rejected word by a fresh one plus a noun, so if Left is taken the
                // next try might be TopColor. The pairs are far more numerous than the single
                // words, which lets the loop end even for a long enumeration.
                n = kValueWords[rng.below(std::size(kValueWords))];
                n += kNouns[rng.below(std::size(kNouns))];
            }
            used.insert(n);
            e.values.push_back({n, value});
            // Plain enumerations mostly count up by one, with a larger jump about one time in ten,
            // so a sequence may run 0, 1, 2, 40, 41. The values still rise strictly and never
            // repeat.
            value = flags ? value * 2 : value + (rng.chance(90) ? 1 : rng.range(2, 100));
            if (flags && value > (1 << 30)) value = 1;
        }
    }
}

// Mirrors write_metadata() line for line, leaving out only the enumeration values; the 2 is for
// the opening and closing markers. A class with three fields and two properties adds 1 + 5 = 6. A
// new kind of line in the writer has to be counted here too, or the total drifts from the one
// requested.
int metadata_lines_without_values(const Model& m) {
    int lines = 2 + static_cast<int>(m.units.size() + m.types.size() + m.enums.size() + m.classes.size() + m.procs.size());
    for (const ClassDecl& c : m.classes) lines += static_cast<int>(c.fields.size() + c.props.size());
    return lines;
}

// Lists all units first, then gives each unit its own section with types, enumerations, records,
// classes and procedures in that order. It reads the model without changing it and appends to out,
// so text already there is kept.
void write_metadata(const Model& m, std::string& out) {
    emit(out, "[METADATA]");
    for (const Unit& u : m.units) emit(out, "unit " + u.name);
    for (int u = 0; u < static_cast<int>(m.units.size()); ++u) {
        const std::string& un = m.units[u].name;
        for (const TypeDecl& t : m.types)
            if (t.unit == u) emit(out, std::string("type ") + t.code + " " + t.name + " " + t.base + " " + un);
        // The values follow their enumeration directly, one "name value" pair per line without a
        // keyword, so their position alone ties them to it.
        for (const EnumDecl& e : m.enums) {
            if (e.unit != u) continue;
            emit(out, "enum " + e.name + " " + e.type + " " + un);
            for (const auto& [n, v] : e.values) emit(out, n + " " + std::to_string(v));
        }
        // Structs, then classes, each in model order (bases come first).
        for (int pass = 0; pass < 2; ++pass) {
            for (const ClassDecl& c : m.classes) {
                // The first pass takes only records and the second only classes. Both go through
                // the model in order, and since a base has the lower index it is written before
                // whatever derives from it.
                if (c.unit != u || c.is_struct != (pass == 0)) continue;
                // A negative index has no name to look up and is written as "[none]", which keeps
                // the number of words on the line the same.
                std::string base = c.base >= 0 ? m.classes[c.base].name : "[none]";
                if (c.is_struct)
                    emit(out, "struct " + c.name + " " + base + " " + un);
                else
                    emit(out, "class " + c.name + " " + base + " " + (c.internal ? "1 " : "0 ") + un);
                for (const Field& f : c.fields) emit(out, field_line(f));
                for (const Property& p : c.props) emit(out, prop_line(p));
            }
        }
        for (const ProcDecl& p : m.procs) {
            // Compares names, because a procedure stores its library and not a unit. The list
            // keeps its table order within each unit.
            if (un != proc_unit(p.library)) continue;
            // "late" is an extra word between the arguments and the library and is present only
            // for procedures marked so; the others have a single space there.
            emit(out, "proc " + p.name + " " + p.ret + " " + p.args + (p.late ? " late " : " ") + p.library + " " + p.convention);
        }
    }
    emit(out, "[/METADATA]");
}

}  // namespace genpkg
