/*
 * Draws a popup menu with toolbar pictures beside its commands. LoadToolBar ties the cells of a
 * picture strip to command ids and prepares disabled and checked copies; when an item is painted,
 * the style finds its action, reads the id from the action's data and draws the matching cell over
 * the base style's output. Lookups go to the topmost menu of a chain, so the toolbars have to be
 * loaded there, and submenus have to come from AddSubMenu to share them.
 */
#include "acq/widgets/CCommandMenu.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <qdrawutil.h>

namespace widgets {

namespace {

// What the images are boxed in, as on a toolbar button.
constexpr int kBoxMargin = 2;

// The palette is read at each call, but the disabled and checked strips keep the colours in force
// when LoadToolBar made them.
QColor Face() { return QApplication::palette().color(QPalette::Button); }
QColor Light() { return QApplication::palette().color(QPalette::Light); }
QColor Shadow() { return QApplication::palette().color(QPalette::Dark); }

// Pixels a monochrome copy of the strip would show black.
bool IsDark(QRgb pixel) { return qAlpha(pixel) >= 128 && qGray(pixel) < 128; }

// Returns 0 for a null action or data that is no integer; FindToolBar takes 0 as no command.
int CommandId(const QAction* action) {
    bool ok = false;
    const int id = action != nullptr ? action->data().toInt(&ok) : 0;
    return ok ? id : 0;
}

}  // namespace

// ---- style --------------------------------------------------------------------

CommandMenuStyle::CommandMenuStyle(const CCommandMenu& menu)
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), menu_(menu) {}

int CommandMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    // The menu reserves its icon column from the small icon size.
    if (metric == PM_SmallIconSize && widget == &menu_) {
        const QSize image = menu_.GetImageSize();
        if (!image.isEmpty()) return image.width();
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// The menu's items with the image column wide enough for the images' boxes.
QStyleOptionMenuItem CommandMenuStyle::Widened(const QStyleOptionMenuItem& item) const {
    QStyleOptionMenuItem widened = item;
    const QSize image = menu_.GetImageSize();
    // Pictures 16 wide need at least 16 + 2 * 2 + 1 = 21 pixels.
    if (!image.isEmpty()) widened.maxIconWidth = std::max(widened.maxIconWidth, image.width() + 2 * kBoxMargin + 1);
    return widened;
}

QSize CommandMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                         const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || item == nullptr || widget != &menu_)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    const QStyleOptionMenuItem widened = Widened(*item);
    QSize result = QProxyStyle::sizeFromContents(type, &widened, size, widget);
    const QSize image = menu_.GetImageSize();
    // Pictures 16 high need rows of at least 20 pixels. Separators keep the height the base style
    // gives them.
    if (item->menuItemType != QStyleOptionMenuItem::Separator && !image.isEmpty())
        result.setHeight(std::max(result.height(), image.height() + 2 * kBoxMargin));
    return result;
}

void CommandMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || item == nullptr || widget != &menu_) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionMenuItem widened = Widened(*item);
    // The item's action: the one whose rectangle this is.
    const QAction* action = menu_.actionAt(item->rect.center());
    const CCommandMenu::ToolBarInfo* toolbar =
        item->menuItemType == QStyleOptionMenuItem::Separator ? nullptr : menu_.FindToolBar(CommandId(action));
    // Items without a picture are still drawn with the widened column, so their texts line up with
    // the others.
    if (toolbar == nullptr) {
        QProxyStyle::drawControl(element, &widened, painter, widget);
        return;
    }
    // Text, accelerator, highlight and arrow as the base style draws them,
    // without its check mark: the image shows the check.
    widened.checkType = QStyleOptionMenuItem::NotCheckable;
    widened.checked = false;
    widened.icon = QIcon();
    QProxyStyle::drawControl(element, &widened, painter, widget);

    const bool selected = (item->state & State_Selected) != 0;
    const bool enabled = (item->state & State_Enabled) != 0;
    const bool checked = item->checked;
    const QRect column(item->rect.left(), item->rect.top(), widened.maxIconWidth + 2, item->rect.height());
    // Covers whatever the base style painted in the picture column, including a selection
    // highlight.
    painter->fillRect(column, Face());
    QRect box(column.left(), column.top(), column.width() - 1, column.height());
    const QSize boxSize(toolbar->cx + 2 * kBoxMargin, toolbar->cy + 2 * kBoxMargin);
    // Shrinks the frame to the picture and centres it. With a maxIconWidth of 21 the column is 23
    // wide and the box 22; a 16-pixel picture needs 20, so it moves right by (22 - 20) / 2 = 1.
    if (boxSize.width() < box.width() || boxSize.height() < box.height())
        box = QRect(box.left() + (box.width() - boxSize.width()) / 2, box.top() + (box.height() - boxSize.height()) / 2,
                    boxSize.width(), boxSize.height());
    painter->drawImage(box.topLeft() + QPoint(kBoxMargin, kBoxMargin), menu_.ItemImage(action, selected));
    // The frame takes its edge colours from the application palette, like the face filled in
    // above, and not from the item's own palette.
    QPalette edges = item->palette;
    edges.setColor(QPalette::Light, Light());
    edges.setColor(QPalette::Dark, Shadow());
    // A checked item looks sunken even when disabled, while the raised frame needs an item that is
    // both selected and enabled.
    if (checked) qDrawShadePanel(painter, box, edges, true, 1);
    else if (selected && enabled) qDrawShadePanel(painter, box, edges, false, 1);
}

// ---- menu ---------------------------------------------------------------------

CCommandMenu::CCommandMenu(QWidget* parent) : QMenu(parent), style_(std::make_unique<CommandMenuStyle>(*this)) {
    // setStyle takes no ownership; style_ keeps the object alive.
    setStyle(style_.get());
}

// Members are destroyed before the QMenu base, which would otherwise be left pointing at a deleted
// style.
CCommandMenu::~CCommandMenu() {
    // The style goes after the menu stops using it.
    setStyle(nullptr);
}

// A null entry stands for a separator. addAction does not take ownership, so the actions must be
// kept alive elsewhere.
void CCommandMenu::LoadMenu(std::span<QAction* const> items) {
    for (QAction* action : items) {
        if (action != nullptr) addAction(action);
        else addSeparator();
    }
}

CCommandMenu* CCommandMenu::AddSubMenu(const QString& title) {
    auto* sub = new CCommandMenu(this);
    // This link lets Root climb to the topmost menu; the Qt parent given above only settles who
    // deletes the submenu.
    sub->parentMenu_ = this;
    sub->setTitle(title);
    addMenu(sub);
    return sub;
}

// Zero ids take no cell: 10, 0, 20 puts 10 in cell 0 and 20 in cell 1, and with 16-pixel pictures
// the strip must be at least 32 wide. On false the menu is unchanged.
bool CCommandMenu::LoadToolBar(std::span<const int> ids, const QImage& strip, QSize image) {
    if (strip.isNull() || image.isEmpty()) return false;
    auto toolbar = std::make_unique<ToolBarInfo>();
    for (int id : ids)
        if (id != 0) toolbar->arrIDs.push_back(id);
    if (strip.width() < static_cast<int>(toolbar->arrIDs.size()) * image.width() || strip.height() < image.height())
        return false;
    toolbar->cx = image.width();
    toolbar->cy = image.height();
    toolbar->bmpNormal = strip.convertToFormat(QImage::Format_ARGB32);
    toolbar->bmpDisabled = MakeDisabledStrip(toolbar->bmpNormal, toolbar->cx);
    toolbar->bmpChecked = MakeCheckedStrip(toolbar->bmpNormal);
    // The largest size over the loaded toolbars sets the common column; smaller pictures are
    // centred in it.
    cxImage_ = std::max(cxImage_, toolbar->cx);
    cyImage_ = std::max(cyImage_, toolbar->cy);
    toolbars_.push_back(std::move(toolbar));
    return true;
}

const CCommandMenu* CCommandMenu::Root() const {
    const CCommandMenu* root = this;
    while (root->parentMenu_ != nullptr) root = root->parentMenu_;
    return root;
}

const CCommandMenu::ToolBarInfo* CCommandMenu::FindToolBar(int commandId) const {
    if (commandId == 0) return nullptr;
    // If two toolbars hold the same id, the one loaded first wins.
    for (const auto& toolbar : Root()->toolbars_)
        if (FindImage(*toolbar, commandId) >= 0) return toolbar.get();
    return nullptr;
}

int CCommandMenu::FindImage(const ToolBarInfo& toolbar, int commandId) {
    for (std::size_t i = 0; i < toolbar.arrIDs.size(); ++i)
        if (toolbar.arrIDs[i] == commandId) return static_cast<int>(i);
    return -1;
}

QSize CCommandMenu::GetImageSize() const { return QSize(Root()->cxImage_, Root()->cyImage_); }

QImage CCommandMenu::ItemImage(const QAction* action, bool selected) const {
    const int id = CommandId(action);
    const ToolBarInfo* toolbar = FindToolBar(id);
    // A null action has id 0 and leaves here, before action is dereferenced below.
    if (toolbar == nullptr) return {};
    // Disabled outranks checked, and a checked item under the selection shows the normal picture.
    const QImage& strip = !action->isEnabled()                 ? toolbar->bmpDisabled
                          : action->isChecked() && !selected ? toolbar->bmpChecked
                                                              : toolbar->bmpNormal;
    // With cells 16 wide, the picture at index 2 is copied from x = 32.
    return strip.copy(FindImage(*toolbar, id) * toolbar->cx, 0, toolbar->cx, toolbar->cy);
}

// Ignores case and skips an escaped ampersand: in "R&&D" the match for D is at index 2, but the
// character before it is also an ampersand, so the answer is false.
bool CCommandMenu::MatchMnemonic(const QString& text, QChar c) {
    const QString upper = text.toUpper();
    const QString marker = QStringLiteral("&") + c.toUpper();
    const qsizetype at = upper.indexOf(marker);
    return at >= 0 && (at == 0 || upper[at - 1] != QLatin1Char('&'));
}

QImage CCommandMenu::MakeDisabledStrip(const QImage& strip, int cx) {
    QImage result(strip.size(), QImage::Format_ARGB32);
    result.fill(Face());
    // cx is the divisor in the loop below.
    if (cx <= 0) return result;
    // The dark pixels of each image: highlight one pixel down-right, then
    // the shadow on top, as an embossed toolbar button.
    for (int pass = 0; pass < 2; ++pass) {
        // A dark pixel at (3,3) first puts a highlight at (4,4). If (4,4) is dark too, the second
        // pass paints shadow over that highlight, so light remains only along the edges.
        const int shift = pass == 0 ? 1 : 0;
        const QRgb colour = (pass == 0 ? Light() : Shadow()).rgb();
        for (int y = 0; y + shift < strip.height(); ++y)
            for (int x = 0; x + shift < strip.width(); ++x) {
                if (pass == 0 && (x % cx) == cx - 1) continue;  // each image keeps to its own cell
                if (IsDark(strip.pixel(x, y))) result.setPixel(x + shift, y + shift, colour);
            }
    }
    return result;
}

QImage CCommandMenu::MakeCheckedStrip(const QImage& strip) {
    QImage result = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb face = Face().rgb(), light = Light().rgb();
    // The face of the images shows a dither of face and highlight.
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x) {
            // Alpha is forced to opaque before comparing, as the face colour is opaque.
            // Transparent and face pixels then alternate: (0,0) gets the face, (1,0) the
            // highlight.
            const QRgb pixel = result.pixel(x, y);
            if (qAlpha(pixel) < 128 || (pixel | 0xFF000000u) == face) result.setPixel(x, y, (x + y) % 2 ? light : face);
        }
    return result;
}

}  // namespace widgets
