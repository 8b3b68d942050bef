/*
 * Carries advertisements from a browser into own objects, either the current row with its card
 * shown or the whole list through CarryAll. Both ways read the columns AdColumns names and take
 * the context from CurrentContext. For one row the own-object test comes first, then the fill,
 * then the card; for a list the rows are copied out, run on a connection of their own, and the
 * browser is re-read. A static initialiser at the end ties the browsers' menu items to these two
 * ways.
 */
#include "listings/carrywindows.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "listings/adbrowser.h"
#include "listings/adwindows.h"
#include "listings/infoanalizsutki.h"
#include "objects/owncards.h"
#include "platform/datagrid.h"
#include "platform/seams.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSqlDatabase>

namespace carry {

namespace {

const QString kDone = QStringLiteral("Перенос данных в Мои объекты завершен.");

// Reads the columns that AdColumns names for the case, one by one from the row the browser stands
// on, and keys them by column name as FillFor expects.
QVariantMap CurrentAd(TAdBrowser *b, Case c)
{
    QVariantMap ad;
    for (const QString &f : AdColumns(c))
        ad.insert(f, b->Current(f.toLatin1().constData()));
    return ad;
}

// Keeps a browser's list disabled while a run walks it, whatever ends the run.
struct Disabled {
    // May be null: both the constructor and the destructor then do nothing.
    QWidget *w;
    explicit Disabled(QWidget *widget) : w(widget) { if (w) w->setEnabled(false); }
    ~Disabled() { if (w) w->setEnabled(true); }
};

} // namespace

Context CurrentContext()
{
    Context ctx;
    ctx.userCity = UserCity;
    // The property is preferred because the download window strips the codes in braces from the
    // label's text. The label serves while no download has set the property.
    if (MainForm && MainForm->user_info_str)
        ctx.infoLine = MainForm->user_info_str->property("infoLine").isValid()
                           ? MainForm->user_info_str->property("infoLine").toString()
                           : MainForm->user_info_str->text();
    ctx.homeRows = HomeRegionRows();
    return ctx;
}

// The edits are written in the fill's order, so a change handler that reacts to one edit runs
// before the later ones are written. The value is converted by the kind of edit found under the
// name. A name the card lacks is logged and the remaining edits are still written.
void ApplyFill(TOwnObjectCard *card, const Fill &fill)
{
    for (const auto &[name, v] : fill.edits) {
        QObject *o = card->findChild<QObject *>(name);
        if (auto *e = qobject_cast<QLineEdit *>(o))
            e->setText(v.toString());
        else if (auto *p = qobject_cast<TPickBox *>(o))
            p->setText(v.toString());
        else if (auto *cb = qobject_cast<QComboBox *>(o))
            cb->setEditText(v.toString());
        else if (auto *s = qobject_cast<QSpinBox *>(o))
            s->setValue(v.toInt());
        else if (auto *d = qobject_cast<QDoubleSpinBox *>(o))
            d->setValue(v.toDouble());
        else if (auto *m = qobject_cast<QPlainTextEdit *>(o))
            m->setPlainText(v.toString());
        else if (auto *x = qobject_cast<QCheckBox *>(o))
            x->setChecked(v.toBool());
        else if (auto *t = qobject_cast<QDateTimeEdit *>(o))
            t->setDateTime(v.toDateTime());
        else
            qWarning("own card has no edit %s", qPrintable(name));
    }
}

// Each test that fails returns before a card is made, so there is nothing to free on those ways
// out.
void CarryOne(TAdBrowser *b, Case c)
{
    if (!b || !RowChosen(*b->qInet, b->CurrentId() > 0, kChooseAd))
        return;
    const qint64 id = b->CurrentId();
    OwnCounts counts;
    try {
        // For a daily-rent case the last argument is true and the sale table is not asked, since
        // such advertisements go to the rent card.
        counts = CountOwn(dm1->qTemp, id, IsDaily(c));
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    if (counts.any()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, RefusalText(counts));
        return;
    }
    Fill fill;
    try {
        // FillFor throws for a rooms text that is not a whole number. The user sees that text and
        // no half-filled card appears.
        fill = FillFor(c, CurrentAd(b, c), CurrentContext());
    } catch (const ConversionError &e) {
        ShowError(e.text());
        return;
    }
    TOwnObjectCard *card = nullptr;
    // The card is also put in the program's global pointer for its kind before it is filled. An
    // advertisement that is neither rent nor sale ends here without a word.
    if (fill.card == Card::Rent)
        card = fArendaAdd = new TfArendaAdd(b);
    else if (fill.card == Card::Sale)
        card = fProdazhaAdd = new TfProdazhaAdd(b);
    else
        return;
    ApplyFill(card, fill);
    seams::execDialog(card);
    delete card;
}

// Returns the counts of the run, or a result whose error is set when reading, connecting or
// carrying failed. A null browser gives an empty result.
RunResult CarryList(TAdBrowser *b, Case c, const std::function<void(const QString &, const QColor &)> &log,
                    const std::function<void()> &afterRow)
{
    RunResult result;
    if (!b)
        return result;
    // The rows are collected first: marking and re-reading cannot move them.
    QList<QVariantMap> rows;
    {
        Disabled off(b->Grid);
        try {
            const auto all = b->qInet->readAll();
            const QStringList cols = AdColumns(c);
            QList<int> idx;
            // Looked up once per column before the rows are walked. A column the list lacks has
            // index -1 and gives an empty value below, so its key is still in the map.
            for (const QString &f : cols)
                idx << all->fieldIndex(f);
            rows.reserve(all->rowCount());
            for (int r = 0; r < all->rowCount(); ++r) {
                QVariantMap ad;
                for (int i = 0; i < cols.size(); ++i)
                    ad.insert(cols.at(i), idx.at(i) >= 0 ? all->value(r, idx.at(i)) : QVariant());
                rows << ad;
            }
        } catch (const DbError &e) {
            ShowError(e);
            result.error = e.text();
            return result;
        }
        // The browser's address makes the name differ between browsers that are open at the same
        // time.
        const QString name = QStringLiteral("carryRun%1").arg(quintptr(b));
        {
            // The handle lives in a block of its own: Qt wants no handle left on a connection when
            // removeDatabase is called.
            QSqlDatabase db;
            try {
                db = dm1->CloneConnection(name);
            } catch (const DbError &e) {
                QSqlDatabase::removeDatabase(name);
                ShowError(e);
                result.error = e.text();
                return result;
            }
            RunOptions o;
            o.c = c;
            o.ctx = CurrentContext();
            o.userLogin = UserLogin;
            o.log = log;
            o.afterRow = afterRow;
            result = CarryAll(db, rows, o);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // Re-read even when the run ended in an error, because the rows before the error stay carried
    // and marked. The grid is enabled again by now, as its guard ended with the block above.
    b->ReopenInet();
    if (!result.error.isEmpty()) {
        ShowError(result.error);
        return result;
    }
    // The export dialog's run ends with a line in its log, the browsers' runs with a message box.
    if (c == Case::PrivateAll) {
        if (log)
            log(kDone, Qt::black);
    } else {
        seams::message(seams::BoxKind::Info, ApplicationTitle, kDone);
    }
    return result;
}

} // namespace carry

namespace {
// Runs while the program's statics are initialised, so the items have their openers before a
// browser is shown. PrivateAll has no entry here.
const bool registered = [] {
    using carry::Case;
    const struct { const char *item; Case c; bool bulk; } items[] = {
        {"TfInfoAnaliz.N25Click", Case::PrivateOne, false},
        {"TfInfoAnalizBK.N34Click", Case::NoCommissionOne, false},
        {"TfInfoAnalizSutki.N25Click", Case::DailyOne, false},
        {"TfInfoAnalizBK.N26Click", Case::NoCommissionAll, true},
        {"TfInfoAnalizSutki.N26Click", Case::DailyAll, true},
    };
    for (const auto &it : items) {
        // Copied so that the lambdas hold the case by value; the table is gone once this
        // initialiser returns.
        const Case c = it.c;
        if (it.bulk)
            adwindows::setOpener(QLatin1String(it.item),
                                 [c](QWidget *w) { carry::CarryList(qobject_cast<TAdBrowser *>(w), c); });
        else
            adwindows::setOpener(QLatin1String(it.item),
                                 [c](QWidget *w) { carry::CarryOne(qobject_cast<TAdBrowser *>(w), c); });
    }
    return true;
}();
} // namespace
