/*
 * Checks up to four phone numbers, and a link passed by the caller, against the loaded
 * advertisements, the own objects, the clients and the intermediaries. Search() cleans the edits
 * and opens the advertisements in qInet; FillMatches() gathers the rest into m_matches, which
 * ShowMatches() copies to the grid's model. A changed number runs eTelChange(), which drops all of
 * it until the next search. The menu commands read the current row, write through the shared query
 * dm1->qTemp inside dm1->IBTransaction, commit, and roll back on DbError before the lists are
 * refreshed. ProverkaTelChanged carries the news of a changed mark back to whoever called
 * OpenPhoneCheck().
 */
#include "phones/proverkatel.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/phonekeys.h"
#include "app/mainform.h"
#include "app/service.h"
#include "clients/clientcard.h"
#include "clients/clientlinks.h"
#include "companion/fotomsg.h"
#include "companion/storedb.h"
#include "listings/adcard.h"
#include "listings/infoanaliz.h"
#include "listings/markicons.h"
#include "objects/owncards.h"
#include "platform/controls.h"
#include "platform/datagrid.h"
#include "platform/seams.h"
#include "platform/webview.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QValidator>

#include <functional>

// The window now open, or null. OpenPhoneCheck() sets it, and the destructor clears it as long as
// it still points to the window that is going.
TfProverkaTel *fProverkaTel = nullptr;

namespace {

// The longest number a number edit takes.
constexpr int kNumberChars = 15;

// What enters a number edit. A key adds one digit or "+" (the key filter
// lets nothing else through) and stops at kNumberChars characters. Text that
// comes whole (pasted by keys or the menu, dropped, set by a caller) is
// cleaned as it comes, as the own-object card's paste button cleans the
// clipboard, so "8 (916) 123-45-67" becomes "+79161234567" before any limit
// applies. Pasted text with no number in it, or more characters than a
// number has (alone or with the number already in the edit), changes
// nothing; refused says why when the agent put it there (the edit has the
// focus), not for a caller's text. The text the edit already holds is never
// judged again: a caller's text that was not taken as a number stays as the
// caller wrote it, and Enter on it searches without a word about pasting.
class NumberInput : public QValidator {
public:
    // The edit becomes the validator's parent: it deletes the validator with itself, and refuse()
    // finds it again through parent() to ask about the focus.
    NumberInput(std::function<void(const QString &)> refused, QLineEdit *edit)
        : QValidator(edit), m_refused(std::move(refused))
    {
        // The signal comes after validation, so while validate() runs m_held still has the text
        // from before the change. That is what makes the comparison there possible.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString &t) { m_held = t; });
    }

    // Gives Acceptable or Invalid and never Intermediate, so a half-typed number is as good as a
    // full one here. The input is changed in place when it needs cleaning, and the edit then takes
    // the changed text.
    State validate(QString &input, int &pos) const override
    {
        // Qt also validates with no change at all, for example on Enter. Without this test a text
        // set by a caller would be judged then, and refused as if it had just been pasted.
        if (input == m_held)
            return Acceptable;
        // plain means nothing but the digits 0-9 and "+"; blank means nothing but spaces. An empty
        // input leaves both true, so clearing the edit is accepted by the first limit test below.
        bool plain = true;
        bool blank = true;
        for (const QChar c : input) {
            if (!c.isSpace())
                blank = false;
            if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('+'))
                plain = false;
        }
        // What came in: the input less what it shares with the held text at
        // both ends (a key brings one character, a paste the whole text).
        qsizetype head = 0;
        // With "+380" held and "+3850" coming in, head stops at 3 ("+38"), the tail finds the last
        // "0", and added is the "5" typed between them.
        while (head < input.size() && head < m_held.size() && input[head] == m_held[head])
            ++head;
        // Both bounds are lessened by head, so that one character is not counted at both ends.
        // When "11" becomes "111", head is 2, nothing of the held text is left for the tail, and
        // added is one "1".
        qsizetype tail = 0;
        while (tail < input.size() - head && tail < m_held.size() - head
               && input[input.size() - 1 - tail] == m_held[m_held.size() - 1 - tail])
            ++tail;
        const QString added = input.mid(head, input.size() - head - tail);
        if (plain) {
            if (input.size() <= kNumberChars)
                return Acceptable;
            if (added.size() > 1)   // typing stops at the limit without a word
                refuse(Refusal(added));
            return Invalid;
        }
        // The whole input is cleaned, not only what was added, so that the result is one number
        // however the pasted part was joined to the held one.
        const QString clean = phonecheck::Clean(input);
        // The limit is set against the cleaned length: "8 (916) 123-45-67" has 17 characters, but
        // "+79161234567" has 12 and fits within 15. Spaces alone pass without a digit, since they
        // are no failed attempt at a number.
        if (blank || (HasDigit(clean) && clean.size() <= kNumberChars)) {
            input = clean;
            // Cleaning may shorten the text, so the old cursor position could lie past its end;
            // the cursor goes to the end instead.
            pos = int(clean.size());
            return Acceptable;
        }
        refuse(Refusal(added));
        // Invalid makes the edit undo what the user did. A setText() is not undone by QLineEdit,
        // which is why a caller's text can stay although it was refused.
        return Invalid;
    }

private:
    static bool HasDigit(const QString &text)
    {
        // "+" does not count: a text whose cleaned form holds no digit is not a number.
        for (const QChar c : text)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                return true;
        return false;
    }

    // Why the text that came in was not taken beside what the edit kept:
    // alone it is no number or too long a one; else the two together are.
    static QString Refusal(const QString &added)
    {
        // The order of the tests chooses the message. With "+380501234567" (13 characters) held
        // and "12345" pasted, the five digits alone pass both tests, so the last message is given:
        // together they make 18, over the limit of 15.
        const QString alone = phonecheck::Clean(added);
        if (!HasDigit(alone))
            return QStringLiteral("Вставленный текст не является номером телефона.");
        if (alone.size() > kNumberChars)
            return QStringLiteral("Вставленный текст длиннее номера телефона: в поле помещается не больше %1 символов "
                                  "(вставьте один номер).")
                .arg(kNumberChars);
        return QStringLiteral("В поле уже есть номер: вместе со вставленным выходит больше %1 символов. "
                              "Очистите поле (или выделите в нем номер) и вставьте снова.")
            .arg(kNumberChars);
    }

    void refuse(const QString &why) const
    {
        // validate() runs for setText() as well. The focus tells the two apart: a caller filling
        // the window before it is shown finds no edit with the focus, so nothing is said.
        if (auto *edit = qobject_cast<QWidget *>(parent()); edit && edit->hasFocus())
            m_refused(why);
    }

    // Must hold a function, since calling an empty std::function throws. It is called in the
    // middle of validation, so it should only queue its message and not open a box at once.
    std::function<void(const QString &)> m_refused;
    QString m_held;   // the edit's text as it stands
};

const QString kSerious = QStringLiteral("Серьезный вопрос");

// True for Yes alone, so a box that ends with another answer counts as a refusal and nothing is
// deleted or added.
bool AskSerious(const QString &text)
{
    return seams::message(seams::BoxKind::Question, kSerious, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// The store is looked for by the database alias on the main form; with no main form the answer is
// no.
bool CompanionInstalled()
{
    return MainForm && store::Installed(MainForm->mAliasBDE.Text());
}

// Every row of a statement on the scratch query, columns in upper case.
QList<QVariantMap> Rows(const phonecheck::Statement &st)
{
    // The rows are copied out before the return, so the caller may run other statements on qTemp
    // while it goes through them. An empty statement gives no rows and leaves qTemp alone.
    QList<QVariantMap> rows;
    if (st.empty())
        return rows;
    // The query is shared by the whole window: a caller that is itself still reading from qTemp
    // would lose its rows here.
    QSqlQuery &q = dm1->qTemp;
    // Must be set before the statement runs. The rows are read once from first to last, so the
    // driver need not keep them for going back.
    q.setForwardOnly(true);
    Exec(q, st.sql, st.values);
    while (q.next()) {
        const QSqlRecord r = q.record();
        QVariantMap row;
        // Upper case lets the callers look up "ID" however the statement spelled the column. Of
        // two columns with the same name the later one stays in the map.
        for (int i = 0; i < r.count(); ++i)
            row.insert(r.fieldName(i).toUpper(), r.value(i));
        rows << row;
    }
    // Ends the statement, so that the shared query holds no open result while later code commits
    // or rolls back.
    q.finish();
    return rows;
}

// The first column of the first row, with id bound to the one placeholder. No row gives 0, and so
// does a null.
qint64 FirstId(const QString &sql, qint64 id)
{
    QSqlQuery &q = dm1->qTemp;
    Exec(q, sql, {id});
    const qint64 v = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return v;
}

// An editable box takes any text. One with a fixed list changes only when the text is among its
// items, so an unknown value leaves its present choice.
void SetComboText(QComboBox *c, const QString &text)
{
    if (c->isEditable())
        c->setEditText(text);
    else
        c->setCurrentText(text);
}

} // namespace

// Returns the numbers that were really inserted, trimmed; blank ones and those the database
// refused are missing from it. With blackList the numbers also go to the companion store, if there
// is one. A DbError from outside the two inserts leaves the function, and SpeedButton1Click()
// answers it with a rollback.
QStringList AddToIntermediaries(const QStringList &numbers, bool blackList)
{
    QStringList added;
    if (!dm1)
        return added;
    // Asked once for the whole list, before any insert.
    const bool toStore = blackList && CompanionInstalled();
    if (!dm1->IBTransaction.InTransaction())
        dm1->IBTransaction.StartTransaction();
    for (const QString &n : numbers) {
        if (n.trimmed().isEmpty())
            continue;
        // Each number has its own try, so that a refused one ends its own turn only: of three
        // numbers with the second already listed, the first and the third are added.
        try {
            Exec(dm1->qTemp, QStringLiteral("insert into POSREDNIK(tel,dateinp) values(?,'now')"), {n});
        } catch (const DbError &) {
            continue;   // already listed (or not storable): passed over
        }
        added << n.trimmed();
        if (MainForm)
            MainForm->mTelPosrAdd.Lines << n.trimmed();
        // Only a number newly added above gets this far. The store is secondary: its failure goes
        // to the log, and the number still counts as added.
        if (toStore) {
            try {
                // This query goes through store::Db() and not dm1, so the commit below is not what
                // saves its row.
                QSqlQuery q(store::Db());
                Exec(q, QStringLiteral("insert into BLACK(ID,TEL1,DATEINP) values(gen_id(newclient,1),?,'now')"), {n});
            } catch (const DbError &e) {
                qWarning("blacklist of the companion store: %s", qPrintable(e.text()));
            }
        }
    }
    dm1->IBTransaction.CommitRetaining();
    return added;
}

bool OpenPhoneCheck(QWidget *parent, const QStringList &numbers, const QString &link)
{
    // Reset before the window opens, as the flag is global and may still be set from an earlier
    // check.
    ProverkaTelChanged = false;
    auto *p = new TfProverkaTel(parent);
    fProverkaTel = p;
    QLineEdit *edits[] = {p->eTel, p->eTel2, p->eTel3, p->eTel4};
    // The numbers are in place before the window is shown, because the first show already searches
    // for them. Numbers past the fourth are ignored; missing ones leave their edits empty.
    for (int i = 0; i < 4 && i < numbers.size(); ++i)
        edits[i]->setText(numbers.at(i).trimmed());
    // Edits to this field are disabled for the user, so the link searched for is the one given
    // here.
    p->eLNK->setText(link);
    seams::execDialog(p);
    delete p;
    // The flag outlives the deleted window. The answer does not depend on how the window was
    // closed, only on whether a mark command set the flag.
    return ProverkaTelChanged;
}

// --- the window ------------------------------------------------------------------------

TfProverkaTel::TfProverkaTel(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fProverkaTel"));
    setWindowTitle(QStringLiteral("Проверка телефона"));
    auto *lay = new QVBoxLayout(this);

    // Top panel: a picture, the four numbers, the buttons.
    auto *top = new QHBoxLayout;
    auto *picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    top->addWidget(picture);
    eTel = new QLineEdit(this);
    eTel2 = new QLineEdit(this);
    eTel3 = new QLineEdit(this);
    eTel4 = new QLineEdit(this);
    PhoneKeyFilter::Install(this, {eTel, eTel2, eTel3, eTel4});
    int i = 1;
    for (QLineEdit *e : {eTel, eTel2, eTel3, eTel4}) {
        e->setObjectName(i == 1 ? QStringLiteral("eTel") : QStringLiteral("eTel%1").arg(i));
        // The limit of kNumberChars holds through the validator: a maximum
        // length would cut pasted text before it is cleaned.
        e->setValidator(new NumberInput(
            [this](const QString &why) {
                // Told once the edit has put its text back.
                QMetaObject::invokeMethod(
                    this, [why] { seams::message(seams::BoxKind::Info, ApplicationTitle, why); },
                    Qt::QueuedConnection);
            },
            e));
        // Scoped to the edit: its context menu keeps its own look (a disabled
        // item is seen as one).
        e->setStyleSheet(QStringLiteral("QLineEdit { color: green; font-weight: bold; }"));
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("+380501234567WW")));
        // eTelChange() closes the models and the service tabs, which are made further down. No
        // text may therefore be put into the edits before the constructor has built them.
        connect(e, &QLineEdit::textChanged, this, [this] { eTelChange(); });
        top->addWidget(e);
        ++i;
    }
    sbPoisk = new QPushButton(QStringLiteral("Проверить телефоны"), this);
    sbPoisk->setObjectName(QStringLiteral("sbPoisk"));
    sbPoisk->setToolTip(QStringLiteral("Найти объявления, которые давались с указанных номеров телефонов"));
    // Buttons in a QDialog are autoDefault unless told otherwise, and such a button takes Enter as
    // its click. With this off Enter is left to keyPressEvent(), which searches; the other two
    // buttons need it for the same reason, or Enter on the closing button would close the window.
    sbPoisk->setAutoDefault(false);
    SpeedButton1 = new QPushButton(QStringLiteral("Добавить в посредники"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setToolTip(QStringLiteral("Добавить телефоны в базу посредников"));
    SpeedButton1->setAutoDefault(false);
    BitBtn5 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    BitBtn5->setAutoDefault(false);
    top->addWidget(sbPoisk);
    top->addWidget(SpeedButton1);
    top->addWidget(BitBtn5);
    top->addStretch(1);
    lay->addLayout(top);
    auto *linkRow = new QHBoxLayout;
    linkRow->addStretch(1);
    eLNK = new QLineEdit(this);
    eLNK->setObjectName(QStringLiteral("eLNK"));
    // Only shown, not typed in; Search() and FillMatches() read the link back from here.
    eLNK->setEnabled(false);
    eLNK->setMinimumWidth(360);
    linkRow->addWidget(eLNK);
    lay->addLayout(linkRow);

    // Enter anywhere searches; Esc closes (keyPressEvent).
    Action1 = new QAction(QStringLiteral("Проверка"), this);
    Action1->setObjectName(QStringLiteral("Action1"));
    connect(Action1, &QAction::triggered, this, [this] { sbPoiskClick(); });
    act1 = new QAction(this);
    act1->setObjectName(QStringLiteral("act1"));
    connect(act1, &QAction::triggered, this, [this] { act1Execute(); });

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    tbLocal = new QWidget;
    tbLocal->setObjectName(QStringLiteral("tbLocal"));
    tbInet = new QWidget;
    tbInet->setObjectName(QStringLiteral("tbInet"));
    tsTavo = new QWidget;
    tsTavo->setObjectName(QStringLiteral("tsTavo"));
    tsBad = new QWidget;
    tsBad->setObjectName(QStringLiteral("tsBad"));
    PageControl1->addTab(tbLocal, QStringLiteral("Загруженные"));
    PageControl1->addTab(tbInet, QStringLiteral("Полная история"));
    PageControl1->addTab(tsTavo, QStringLiteral("Таво"));
    PageControl1->addTab(tsBad, QStringLiteral("Жалобы"));
    lay->addWidget(PageControl1, 1);

    auto *localLay = new QVBoxLayout(tbLocal);
    localLay->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, tbLocal);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setStyleSheet(QStringLiteral("QSplitter::handle { background: rgb(255,128,0); }"));
    Splitter1->setHandleWidth(4);
    localLay->addWidget(Splitter1);

    // The advertisements.
    qInet = new SqlRowsModel(this);
    qInet->setObjectName(QStringLiteral("qInet"));
    // Two columns that are not in the query. c is the position in the list of names, 0 for op and
    // 1 for isfoto, so the order of the names and the test on c must change together. The values
    // come from AR, PR, FOTO and F, which the search statement therefore has to bring.
    qInet->setCalcFields({QStringLiteral("op"), QStringLiteral("isfoto")}, [](const SqlRowsModel &m, int row, int c) {
        if (c == 0)
            return QVariant(phonecheck::OpCode(m.value(row, QStringLiteral("AR")), m.value(row, QStringLiteral("PR"))));
        return QVariant(phonecheck::IsFoto(m.value(row, QStringLiteral("FOTO")).toString(),
                                           m.value(row, QStringLiteral("F")).toString()));
    });
    dxDBGridInet = new DataGrid(Splitter1);
    dxDBGridInet->setObjectName(QStringLiteral("dxDBGridInet"));
    // Shortens the column list; whatever it does not set keeps the default of GridColumn.
    auto col = [](const char *name, const char *field, const QString &caption, int width) {
        GridColumn c;
        c.name = QString::fromLatin1(name);
        c.field = QString::fromLatin1(field);
        c.caption = caption;
        c.width = width;
        return c;
    };
    const QColor blue(0, 107, 215);
    GridColumn id = col("colID", "ID", QStringLiteral("ID"), 50);
    id.visible = false;
    GridColumn op = col("colop", "op", QStringLiteral("#"), 24);
    op.align = Qt::AlignCenter;
    GridColumn date = col("colDATEINP", "DATEINP", QStringLiteral("Дата +"), 110);
    date.format = GridColumn::Format::DateTime;
    GridColumn pl = col("colPL", "PL", QStringLiteral("Тип"), 40);
    pl.align = Qt::AlignCenter;
    pl.color = QColor(0, 128, 128);
    pl.bold = true;
    GridColumn rayon = col("colRAYON", "RAYON", QStringLiteral("Район"), 90);
    rayon.color = QColor(0, 0, 128);
    rayon.bold = true;
    GridColumn komnat = col("colKOMNAT", "KOMNAT", QStringLiteral("Комнат"), 45);
    komnat.align = Qt::AlignCenter;
    GridColumn msg = col("colMSG", "MSG", QStringLiteral("Объявление"), 360);
    msg.multiline = true;
    msg.summary = GridColumn::Summary::Count;
    msg.summaryFormat = QStringLiteral("Кол-во: %1");
    GridColumn tel1 = col("colTEL1", "TEL1", QStringLiteral("Тел1"), 90);
    // The position of the band in the list given to setBands() below, counted from 0: 1 is the
    // second one, over the phone columns.
    tel1.band = 1;
    GridColumn tel2 = col("colTEL2", "TEL2", QStringLiteral("Тел2"), 90);
    tel2.band = 1;
    GridColumn isok = col("colISOK", "ISOK", QStringLiteral("Метка"), 40);
    GridColumn old = col("colOLD", "OLD", QStringLiteral("OLD"), 30);
    old.visible = false;
    GridColumn price = col("colCENA", "CENA", QStringLiteral("Цена"), 70);
    price.format = GridColumn::Format::Number;
    price.fit = QStringLiteral("5 000 000");
    price.color = blue;
    price.bold = true;
    GridColumn valuta = col("colVALUTA", "VALUTA", QStringLiteral("Валюта"), 45);
    valuta.color = blue;
    GridColumn foto = col("colisfoto", "isfoto", QStringLiteral("Фото"), 36);
    dxDBGridInet->setColumns({id, op, date, pl, rayon, komnat, msg, tel1, tel2, isok, old, price, valuta, foto});
    dxDBGridInet->setBands({QStringLiteral("Загруженные объявления"), QStringLiteral("Телефоны")});
    dxDBGridInet->setBandStyle(QColor(0, 128, 192), Qt::yellow, true);
    dxDBGridInet->setDefaultRowHeight(36);
    dxDBGridInet->setSortMarks({}, {QStringLiteral("DATEINP")});
    dxDBGridInet->setModel(qInet);
    // Marks and photos are drawn as icons in place of their codes, on the selected row too. The
    // age and operation colours are left out on the selected row, so that they do not cover the
    // colour of the selection.
    dxDBGridInet->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        const bool selected = row == dxDBGridInet->currentRow();
        if (c.field == QLatin1String("ISOK")) {
            s.icon = markicons::MarkIcon(qInet->value(row, QStringLiteral("ISOK")).toInt());
            s.hideText = true;
        } else if (c.field == QLatin1String("isfoto")) {
            s.icon = markicons::PhotoIcon(qInet->value(row, QStringLiteral("isfoto")).toInt());
            s.hideText = true;
        } else if (c.field == QLatin1String("DATEINP") && !selected) {
            // The age is counted from the present moment at each call, not from the time of the
            // search.
            s.background = phonecheck::AgeColor(qInet->value(row, QStringLiteral("DATEINP")).toDateTime(),
                                                QDateTime::currentDateTime());
        } else if (c.field == QLatin1String("op") && !selected) {
            s.background = phonecheck::OpColor(qInet->value(row, QStringLiteral("op")).toString());
        }
    });

    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    // Adds one command: menu entry, object name and handler together. The handlers take no
    // arguments, so the checked flag that triggered() carries is dropped.
    auto item = [this](QMenu *menu, const char *name, const QString &caption, void (TfProverkaTel::*handler)(),
                       const QIcon &icon = QIcon()) {
        QAction *a = menu->addAction(icon, caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    N1 = item(pm1, "N1", QStringLiteral("Открыть оригинал"), &TfProverkaTel::N1Click);
    N11 = item(pm1, "N11", QStringLiteral("Открыть карточку"), &TfProverkaTel::N11Click);
    N7 = item(pm1, "N7", QStringLiteral("Добавить в \"Мои объекты\""), &TfProverkaTel::N7Click);
    nGetPhotoInet = item(pm1, "nGetPhotoInet", QStringLiteral("Фото объекта с интернет"),
                         &TfProverkaTel::nGetPhotoInetClick, markicons::PhotoIcon(2));
    pm1->addSeparator();
    N9 = item(pm1, "N9", QStringLiteral("Метка  \"Ознакомлен\""), &TfProverkaTel::N9Click, markicons::MarkIcon(1));
    N8 = item(pm1, "N8", QStringLiteral("Метка  \"Избранное\""), &TfProverkaTel::N8Click, markicons::MarkIcon(2));
    N10 = item(pm1, "N10", QStringLiteral("Метка  \"Перезвонить\""), &TfProverkaTel::N10Click, markicons::MarkIcon(4));
    N19 = item(pm1, "N19", QStringLiteral("Метка \"Сдана/Продана\""), &TfProverkaTel::N19Click, markicons::MarkIcon(7));
    N15 = pm1->addMenu(QStringLiteral("Установить метку всем объявлениям"));
    N15->setObjectName(QStringLiteral("N15"));
    N16 = item(N15, "N16", QStringLiteral("Ознакомлен"), &TfProverkaTel::N16Click, markicons::MarkIcon(1));
    N17 = item(N15, "N17", QStringLiteral("Перезвонить"), &TfProverkaTel::N17Click, markicons::MarkIcon(4));
    N18 = item(N15, "N18", QStringLiteral("Сдана/Продана"), &TfProverkaTel::N18Click, markicons::MarkIcon(7));
    N20 = item(N15, "N20", QStringLiteral("Снять все метки"), &TfProverkaTel::N20Click);
    pm1->addSeparator();
    N13 = item(pm1, "N13", QStringLiteral("Удалить объявление"), &TfProverkaTel::N13Click,
               style()->standardIcon(QStyle::SP_TrashIcon));
    N13->setShortcut(QKeySequence(Qt::Key_Delete));
    // The key works only while the focus is in the grid, which is why the action is also added to
    // the grid itself. With a window-wide shortcut, Delete pressed in a number edit could ask to
    // delete the advertisement instead of erasing a digit.
    N13->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    dxDBGridInet->addAction(N13);
    // The items are brought up to date before the menu appears, since one of them is shown or
    // hidden by the advertisement under it.
    connect(dxDBGridInet, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) {
        dxDBGridInetContextPopup();
        pm1->popup(p);
    });
    connect(dxDBGridInet, &DataGrid::rowDoubleClicked, this, [this] { N11Click(); });
    connect(dxDBGridInet, &DataGrid::currentRowChanged, this, [this] { UpdateAdItems(); });
    // Opening the list can change what is allowed without the current row changing its number, so
    // both signals lead to the same update.
    connect(qInet, &SqlRowsModel::opened, this, [this] { UpdateAdItems(); });
    // Starts with the commands switched off, as nothing has been searched yet. It must follow the
    // creation of all the items it touches.
    UpdateAdItems();

    // The matches and the cloud page, tabs on the right.
    pcMyObj = new QTabWidget(Splitter1);
    pcMyObj->setObjectName(QStringLiteral("pcMyObj"));
    pcMyObj->setTabPosition(QTabWidget::East);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    tsOblako = new QWidget;
    tsOblako->setObjectName(QStringLiteral("tsOblako"));
    pcMyObj->addTab(TabSheet1, QStringLiteral("Мои объекты"));
    pcMyObj->addTab(tsOblako, QStringLiteral("Облако"));
    auto *myLay = new QVBoxLayout(TabSheet1);
    myLay->setContentsMargins(0, 0, 0, 0);
    mtMyObj = new SqlRowsModel(this);
    mtMyObj->setObjectName(QStringLiteral("mtMyObj"));
    dxDBGridMyObj = new DataGrid(TabSheet1);
    dxDBGridMyObj->setObjectName(QStringLiteral("dxDBGridMyObj"));
    // Rows of the grid are told apart by a number of their own, not by ID: they come from
    // different tables, where a client and a rental may have the same ID.
    dxDBGridMyObj->setKeyField(QStringLiteral("NKEY"));
    GridColumn arpr = col("colARPR", "ARPR", QStringLiteral("Предложение"), 80);
    arpr.fit = QStringLiteral("Посредник");
    GridColumn mid = col("colID", "ID", QStringLiteral("ID"), 50);
    mid.visible = false;
    GridColumn mkomnat = col("colKOMNAT", "KOMNAT", QStringLiteral("Комнат"), 45);
    mkomnat.align = Qt::AlignCenter;
    mkomnat.bold = true;
    GridColumn mgorod = col("colGOROD", "GOROD", QStringLiteral("Город"), 90);
    mgorod.fit = QStringLiteral("13.12.2026 14:00:00");
    GridColumn mcena = col("colCENA", "CENA", QStringLiteral("Цена"), 70);
    mcena.format = GridColumn::Format::Number;
    GridColumn mtel1 = col("colTEL1", "TEL1", QStringLiteral("Тел. 1"), 90);
    mtel1.band = 1;
    GridColumn mtel2 = col("colTEL2", "TEL2", QStringLiteral("Тел. 2"), 90);
    mtel2.band = 1;
    dxDBGridMyObj->setColumns({arpr, mid, col("colPLANIROVKA", "PLANIROVKA", QStringLiteral("Тип"), 45), mkomnat,
                               mgorod, col("colRAYON", "RAYON", QStringLiteral("Район"), 110),
                               col("colULICA", "ULICA", QStringLiteral("Улица"), 120),
                               col("colDOM", "DOM", QStringLiteral("Дом"), 40), mcena,
                               col("colVALUTA", "VALUTA", QStringLiteral("Валюта"), 45),
                               col("colEE", "EE", QStringLiteral("Этаж"), 40), mtel1, mtel2});
    dxDBGridMyObj->setBands({QStringLiteral("Мои объекты"), QStringLiteral("Телефоны")});
    dxDBGridMyObj->setBandStyle(QColor(0, 128, 192), Qt::yellow, true);
    dxDBGridMyObj->setFooterVisible(false);
    dxDBGridMyObj->setModel(mtMyObj);
    myLay->addWidget(dxDBGridMyObj);
    pmMyObj = new QMenu(this);
    pmMyObj->setObjectName(QStringLiteral("pmMyObj"));
    N6 = item(pmMyObj, "N6", QStringLiteral("Открыть карточку"), &TfProverkaTel::N6Click);
    Web1 = item(pmMyObj, "Web1", QStringLiteral("Открыть Web-страницу оригинал"), &TfProverkaTel::Web1Click);
    N14 = item(pmMyObj, "N14", QStringLiteral("Удалить"), &TfProverkaTel::N14Click);
    // The match under the menu decides which of the three commands are allowed, so this comes
    // before popup().
    connect(dxDBGridMyObj, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) {
        UpdateMatchItems();
        pmMyObj->popup(p);
    });
    connect(dxDBGridMyObj, &DataGrid::currentRowChanged, this, [this] { UpdateMatchItems(); });
    connect(dxDBGridMyObj, &DataGrid::rowDoubleClicked, this, [this] { N6Click(); });
    auto *cloudLay = new QVBoxLayout(tsOblako);
    cloudLay->setContentsMargins(0, 0, 0, 0);
    wbOblako = new WebView(tsOblako);
    wbOblako->setObjectName(QStringLiteral("wbOblako"));
    cloudLay->addWidget(wbOblako);
    // Connected once both pages are in, so the page is asked for when the user turns to it and not
    // while the tabs are being added.
    connect(pcMyObj, &QTabWidget::currentChanged, this, [this] { pcMyObjChange(); });
    Splitter1->addWidget(dxDBGridInet);
    Splitter1->addWidget(pcMyObj);
    // Height gained by enlarging the window goes to the advertisements; the matches below keep
    // theirs.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setSizes({380, 193});

    BuildHistoryTab();
    BuildComplaintsTab();
    BuildStoreTab();
    // Connected only after the tabs are built: the first addTab() already changes the current
    // page, and the handler would run in a half-made window.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });

    connect(sbPoisk, &QPushButton::clicked, this, [this] { sbPoiskClick(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    UpdateMatchItems();
    resize(933, 601);
}

TfProverkaTel::~TfProverkaTel()
{
    // The items follow the list no more while the children go.
    dxDBGridInet->disconnect(this);
    // The base class deletes the child objects after this body. A signal sent by the list or its
    // model at that time would call UpdateAdItems() on actions that may be gone already.
    qInet->disconnect(this);
    // Another window may have taken the pointer since; then it is left alone.
    if (fProverkaTel == this)
        fProverkaTel = nullptr;
}

void TfProverkaTel::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A window can be shown more than once, for instance after being hidden. The flag keeps the
    // set-up and the first search to the first time.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Enter and Esc end here and are not passed on: QDialog would look for a default button on Enter,
// and Esc has its own action. Other keys go to the base class.
void TfProverkaTel::keyPressEvent(QKeyEvent *e)
{
    // Keys the focused control leaves alone reach the window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Action1->trigger();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        act1->trigger();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Runs for each change of any of the four edits, by typing, by a caller, or by the cleaning in
// Search(). With m_matchesOpen false the next search reads the matches again.
void TfProverkaTel::eTelChange()
{
    // The results belong to the numbers they were found for.
    qInet->close();
    mtMyObj->close();
    m_matches.clear();
    m_matchesOpen = false;
    // Comes after m_matches is emptied: CurrentMatch() then finds nothing and the commands go off.
    UpdateMatchItems();
    CloseServiceTabs();
}

void TfProverkaTel::FormShow()
{
    // The companion-store tab only when the companion program is installed.
    if (!CompanionInstalled()) {
        const int idx = PageControl1->indexOf(tsTavo);
        if (idx >= 0)
            PageControl1->removeTab(idx);
        // removeTab() takes the page off the tabs but does not delete it. The widget and its
        // controls live on as part of the window, so it has to be hidden.
        tsTavo->hide();
    }
    PageControl1->setCurrentWidget(tbLocal);
    // Search() itself, not sbPoiskClick(): a window opened without a number must not greet the
    // user with a message about the missing number.
    Search();
    if (DeleteTavo == QLatin1String("No"))
        N3DeleteTavo->setEnabled(false);
}

// Always four texts, the empty ones included, in the order of the edits. Whoever uses the list has
// to pass over the blanks.
QStringList TfProverkaTel::Numbers() const
{
    return {eTel->text(), eTel2->text(), eTel3->text(), eTel4->text()};
}

// What the search and the intermediaries' command say when no number is given.
static void NoNumberGiven()
{
    seams::message(seams::BoxKind::Info, ApplicationTitle,
                   QStringLiteral("Введите номер телефона (не менее 6 цифр) или ссылку объявления."));
}

// Reached by the button and by Enter, where a search without anything to look for needs an answer.
void TfProverkaTel::sbPoiskClick()
{
    if (!Search())
        NoNumberGiven();
}

// False means only that there was nothing to search by. A failed read still returns true, because
// the error has been shown and a second message about a missing number would be wrong.
bool TfProverkaTel::Search()
{
    for (QLineEdit *e : {eTel, eTel2, eTel3, eTel4}) {
        // A changed number closes the results (eTelChange).
        const QString clean = phonecheck::Clean(e->text());
        if (clean != e->text())
            e->setText(clean);
    }
    // Read after the cleaning above, so that the statements get the cleaned numbers and not what
    // was typed.
    const QStringList numbers = Numbers();
    // When the search does not run, the history and the current tab are left as they are.
    if (!phonecheck::SearchRuns(numbers, eLNK->text()))
        return false;
    // The service's history is asked anew on the next visit.
    m_history.clear();
    // Dropped even when the numbers are the same as before, unlike the matches below.
    m_historyOpen = false;
    mtInet->close();
    PageControl1->setCurrentWidget(tbLocal);
    // Without the data module nothing can be read, yet the search counts as run, so no message
    // about numbers follows.
    if (!dm1)
        return true;
    try {
        const phonecheck::Statement ads = phonecheck::AdStatement(numbers, eLNK->text());
        // With nothing to look for among the advertisements the list is closed, so that the rows
        // of an earlier search do not stay under the new one.
        if (ads.empty())
            qInet->close();
        else
            qInet->open(dm1->inData, ads.sql, ads.values);
        // Puts the user on the first advertisement found; -1 means no current row, which switches
        // the row commands off.
        dxDBGridInet->setCurrentRow(qInet->rowCount() > 0 ? 0 : -1);
        // Advertisements are read at every search, the matches only if a number has changed or a
        // deletion has made them out of date. Pressing the button twice for the same numbers keeps
        // the matches as they stand.
        if (!m_matchesOpen)
            FillMatches();
    } catch (const DbError &e) {
        // The own objects' matches, not read, say so in their list.
        if (!m_matchesOpen)
            mtMyObj->fail(e.text());
        ShowError(e);
    }
    return true;
}

// Throws DbError to its callers, each of which catches it. The rows are gathered in a local list
// first, so a failure halfway leaves m_matches untouched and m_matchesOpen false, and the next
// search tries again.
void TfProverkaTel::FillMatches()
{
    const QStringList numbers = Numbers();
    QList<phonecheck::Match> found;
    for (const QVariantMap &r : Rows(phonecheck::OwnStatement(QStringLiteral("ARENDA"), numbers, eLNK->text())))
        found << phonecheck::RentMatch(r);
    for (const QVariantMap &r : Rows(phonecheck::OwnStatement(QStringLiteral("PRODAZHA"), numbers, eLNK->text())))
        found << phonecheck::SaleMatch(r);
    // Clients and intermediaries are looked up by the numbers alone; the link is used for the own
    // objects only.
    for (const QVariantMap &r : Rows(phonecheck::ClientStatement(numbers)))
        found << phonecheck::ClientMatch(r);
    for (const QVariantMap &r : Rows(phonecheck::IntermediaryStatement(numbers)))
        found << phonecheck::IntermediaryMatch(r);
    // Numbered from 1 across all four sources: two rentals and one client become 1, 2 and 3. 0
    // stays free for "no current row", as CurrentMatch() needs.
    for (int i = 0; i < found.size(); ++i)
        found[i].key = i + 1;
    m_matches = found;
    m_matchesOpen = true;
    ShowMatches();
}

// Rebuilds the grid from m_matches without reading the database, both after a search and after a
// deletion.
void TfProverkaTel::ShowMatches()
{
    QList<QVariantList> rows;
    for (const phonecheck::Match &m : m_matches)
        rows << phonecheck::MatchRow(m);
    // Remembered before the rows are replaced.
    const int row = dxDBGridMyObj->currentRow();
    mtMyObj->setMemoryRows(phonecheck::MatchFields(), rows);
    // Keeps the place as near as it can: after the last of three rows (2) is deleted, two remain
    // and 2 becomes 1. With no current row, -1 becomes 0, the first match.
    if (!rows.isEmpty())
        dxDBGridMyObj->setCurrentRow(qBound(0, row, int(rows.size()) - 1));
    // Called outright because the row number may stay the same while another match now stands on
    // it.
    UpdateMatchItems();
}

void TfProverkaTel::UpdateMatchItems()
{
    // Cards open for objects and clients; only own objects are deleted here.
    const phonecheck::Match *m = CurrentMatch();
    const bool own = m && (m->kind == QStringLiteral("Аренда") || m->kind == QStringLiteral("Продажа"));
    N14->setEnabled(own);
    N6->setEnabled(m && m->kind != QStringLiteral("Посредник"));
    // Allowed for a match of any kind; whether it has a link that can be opened is checked in
    // Web1Click().
    Web1->setEnabled(m != nullptr);
}

// The pointer leads into m_matches and holds only until that list is changed or filled again. Null
// when no row is current or its key is not in the list.
const phonecheck::Match *TfProverkaTel::CurrentMatch() const
{
    const int key = dxDBGridMyObj->currentValue(QStringLiteral("NKEY")).toInt();
    for (const phonecheck::Match &m : m_matches)
        if (m.key == key)
            return &m;
    return nullptr;
}

QVariant TfProverkaTel::CurrentAd(const char *field) const
{
    return dxDBGridInet->currentValue(QString::fromLatin1(field));
}

qint64 TfProverkaTel::CurrentAdId() const
{
    // A missing or non-numeric ID turns into 0, which the commands treat as no advertisement.
    return CurrentAd("ID").toLongLong();
}

// Runs one changing statement to its end: commit on success, rollback and an error box on failure.
// The caller learns only whether to refresh its list; it need not report anything itself.
bool TfProverkaTel::Run(const QString &sql, const QVariantList &values)
{
    try {
        // A transaction may already be under way; starting is needed only when there is none.
        if (!dm1->IBTransaction.InTransaction())
            dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, sql, values);
        dm1->qTemp.finish();
        dm1->IBTransaction.CommitRetaining();
        return true;
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return false;
    }
}

// --- marks ------------------------------------------------------------------------------

void TfProverkaTel::SetMark(int mark)
{
    const qint64 id = CurrentAdId();
    if (id <= 0)
        return;   // no current advertisement
    ProverkaTelChanged = true;
    // The list is not edited in place but read again, and only when the mark was really written.
    if (Run(QStringLiteral("update inet set isok=? where id=?"), {mark, id}))
        dxDBGridInet->reopenKeepPosition();
}

void TfProverkaTel::MarkAll(int mark)
{
    // An open but empty list counts as nothing to mark, and the changed flag then stays as it was.
    if (!qInet->isOpen() || qInet->rowCount() == 0)
        return;
    ProverkaTelChanged = true;
    // Kept by ID, because the position alone may not lead back to the same advertisement once the
    // list has been read again.
    const QVariant current = CurrentAd("ID");
    // The model may hold only the rows read so far; without this the advertisements further down
    // would miss their mark.
    qInet->fetchAll();
    QVariantList ids;
    for (int r = 0; r < qInet->rowCount(); ++r)
        ids << qInet->value(r, QStringLiteral("ID"));
    // Only unmarked advertisements get a mark (a null mark stays); clearing
    // takes every mark off.
    const QString sql = mark == 0 ? QStringLiteral("update inet set isok=0 where ISOK<>0 and id=?")
                                  : QStringLiteral("update inet set isok=? where ISOK=0 and id=?");
    try {
        if (!dm1->IBTransaction.InTransaction())
            dm1->IBTransaction.StartTransaction();
        // All rows share one transaction, so an error on any of them takes back the marks of the
        // others too. Marking with 4 a list whose marks are 0, 2 and 0 gives 4, 2 and 4; clearing
        // it gives 0 in every row.
        for (const QVariant &id : ids) {
            // The clearing statement has one placeholder, the marking one two, so the bound values
            // must differ as well.
            if (mark == 0)
                Exec(dm1->qTemp, sql, {id});
            else
                Exec(dm1->qTemp, sql, {mark, id});
        }
        dm1->qTemp.finish();
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
    }
    // Read again after a failure too, so that the grid shows what the database holds.
    dxDBGridInet->reopenKeepPosition();
    if (current.isValid())
        dxDBGridInet->locate(QStringLiteral("ID"), current);
}

// --- the advertisement ------------------------------------------------------------------

void TfProverkaTel::dxDBGridInetContextPopup()
{
    // The photo command is offered only for an advertisement whose F is "1"; it is hidden for the
    // others and not merely greyed.
    nGetPhotoInet->setVisible(CurrentAd("F").toString().trimmed() == QLatin1String("1"));
    UpdateAdItems();
}

void TfProverkaTel::UpdateAdItems()
{
    // Two conditions: commands on one advertisement need a current row, while the "all
    // advertisements" submenu needs an open list with at least one row.
    const bool row = CurrentAdId() > 0;
    for (QAction *a : {N1, N11, N7, nGetPhotoInet, N9, N8, N10, N19, N13})
        a->setEnabled(row);
    const bool any = qInet->isOpen() && qInet->rowCount() > 0;
    N15->setEnabled(any);
    for (QAction *a : {N16, N17, N18, N20})
        a->setEnabled(any);
}

void TfProverkaTel::N13Click()
{
    const qint64 id = CurrentAdId();
    if (id <= 0)
        return;
    if (!AskSerious(QStringLiteral("Удалить объявление?")))
        return;
    try {
        const qint64 rentId = FirstId(QStringLiteral("select id from ARENDA where idINET=?"), id);
        const qint64 saleId = FirstId(QStringLiteral("select id from PRODAZHA where idINET=?"), id);
        if (!dm1->IBTransaction.InTransaction())
            dm1->IBTransaction.StartTransaction();
        // The advertisement and its basket rows go together and are committed before any question
        // about own objects. Answering No below therefore keeps the object but does not bring the
        // advertisement back.
        Exec(dm1->qTemp, QStringLiteral("delete from inet where id=?"), {id});
        Exec(dm1->qTemp, QStringLiteral("delete from CLIENT_BASKET where OBJ_ID=?"), {id});
        dm1->IBTransaction.CommitRetaining();
        struct Own { const char *table; const char *question; qint64 firstId; };
        const Own owns[] = {
            {"ARENDA", "Данный объект есть в Мои объекты - АРЕНДА. Удалить из Мои объекты - АРЕНДА?", rentId},
            {"PRODAZHA", "Данный объект есть в Мои объекты - ПРОДАЖА. Удалить из Мои объекты - ПРОДАЖА?", saleId},
        };
        for (const Own &o : owns) {
            const QString table = QString::fromLatin1(o.table);
            // Reads all the IDs into memory, which frees qTemp for the deletions below. A table
            // with no object made from this advertisement raises no question.
            const QList<QVariantMap> made = Rows({QStringLiteral("select id from ") + table + QStringLiteral(" where IDINET=?"), {id}});
            if (made.isEmpty() || !AskSerious(QString::fromUtf8(o.question)))
                continue;
            if (!dm1->IBTransaction.InTransaction())
                dm1->IBTransaction.StartTransaction();
            // Every object made from the advertisement goes, and with it its
            // rows in the clients' baskets.
            for (const QVariantMap &m : made)
                Exec(dm1->qTemp, QStringLiteral("delete from CLIENT_BASKET where OBJ_ID=?"), {m.value(QStringLiteral("ID"))});
            // Deletes by the advertisement's ID, the same condition that selected the rows above,
            // while the baskets were cleared by each object's own ID.
            Exec(dm1->qTemp, QStringLiteral("delete from ") + table + QStringLiteral(" where idINET=?"), {id});
            dm1->IBTransaction.CommitRetaining();
            // The list of matches may still show the deleted objects, so it is marked for reading
            // again after the loop.
            m_matchesOpen = false;
        }
        dm1->qTemp.finish();
    } catch (const DbError &e) {
        // Takes back only what followed the last commit: if the second table fails, the
        // advertisement and the objects of the first stay deleted.
        dm1->IBTransaction.Rollback();
        ShowError(e);
    }
    dxDBGridInet->reopenKeepPosition();
    // Also true when an earlier read of the matches had failed, which gives them another chance
    // here. A deletion that touched no own object skips the reading.
    if (!m_matchesOpen) {
        try {
            FillMatches();
        } catch (const DbError &e) {
            ShowError(e);
        }
    }
}

void TfProverkaTel::N11Click()
{
    const qint64 id = CurrentAdId();
    if (id > 0)
        OpenMsgCard(id, QStringLiteral("fProverkaTel"), false);
}

void TfProverkaTel::N1Click()
{
    const QString link = CurrentAd("LINK").toString().trimmed();
    // A link can be there and still not be one that opens, so both are tested and both end in the
    // same message.
    if (link.isEmpty() || !phonecheck::OpenableLink(link)) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Объявление без ссылки."));
        return;
    }
    seams::openOrSay(QUrl(link), ApplicationTitle);
}

void TfProverkaTel::nGetPhotoInetClick()
{
    const QString link = CurrentAd("LINK").toString();
    // Such a link does not lead to an advertisement's page, so there is no place to take photos
    // from; the link is shown in the message.
    if (phonecheck::SearchStringLink(link)) {
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("Объявление без ссылки и без фото с сайта: ") + link);
        return;
    }
    const qint64 id = CurrentAdId();
    if (id <= 0)
        return;
    auto *f = new TfFotoMsg(this);
    fFotoMsg = f;
    // The dialog takes its input from its own fields, so they are filled before it runs.
    f->eURL->setText(link);
    f->tel1->setText(CurrentAd("TEL1").toString());
    f->tel2->setText(CurrentAd("TEL2").toString());
    f->tel3->setText(CurrentAd("TEL3").toString());
    f->tel4->setText(CurrentAd("TEL4").toString());
    f->idMSGinet->setValue(int(id));
    seams::execDialog(f);
    delete f;
}

void TfProverkaTel::N7Click()
{
    const qint64 id = CurrentAdId();
    if (id <= 0)
        return;
    try {
        // One advertisement makes one own object at most: a row in either table that points back
        // to it stops the command and names the table.
        if (!Rows({QStringLiteral("select id from arenda where idinet=?"), {id}}).isEmpty()) {
            seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Объявление уже в базе \"Аренда\""));
            return;
        }
        if (!Rows({QStringLiteral("select id from prodazha where idinet=?"), {id}}).isEmpty()) {
            seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Объявление уже в базе \"Продажа\""));
            return;
        }
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // Rent comes first: with both AR and PR at 1 the rental card opens. With neither there is no
    // telling which card to use.
    const bool rent = CurrentAd("AR").toInt() == 1;
    const bool sale = !rent && CurrentAd("PR").toInt() == 1;
    if (!rent && !sale) {
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("В объявлении не указано, продажа это или аренда."));
        return;
    }
    // Fields that both cards have are filled through card; the two typed pointers are for what
    // only one has, and the one not used stays null.
    TOwnObjectCard *card = nullptr;
    TfProdazhaAdd *saleCard = nullptr;
    TfArendaAdd *rentCard = nullptr;
    if (rent)
        card = rentCard = fArendaAdd = new TfArendaAdd(this);
    else
        card = saleCard = fProdazhaAdd = new TfProdazhaAdd(this);
    card->eSRC->setText(QStringLiteral("fProverkaTel"));
    const QString rayon = CurrentAd("RAYON").toString();
    // A value with "~" goes whole into the city field and the district is left alone. Otherwise it
    // is a plain district, and the city is the user's own.
    if (rayon.contains(QLatin1Char('~')))
        card->gorod->setText(rayon);
    else {
        card->gorod->setText(UserCity);
        card->rayon->setText(rayon);
    }
    card->IDINET->setValue(int(id));
    SetComboText(card->planirovka, CurrentAd("PL").toString().trimmed());
    card->ulica->setText(CurrentAd("ULICA").toString());
    // A value that is not a whole number gives nothing back, and the card keeps what it had.
    if (const auto e1 = phonecheck::WholeNumber(CurrentAd("E1").toString()))
        card->etazh->setValue(*e1);
    if (const auto e2 = phonecheck::WholeNumber(CurrentAd("E2").toString()))
        card->etazhnost->setValue(*e2);
    // A room count or an area that is not a whole number leaves the field as it is.
    if (const auto k = phonecheck::WholeNumber(CurrentAd("KOMNAT").toString()))
        card->komnat->setValue(*k);
    if (const auto s = phonecheck::WholeNumber(CurrentAd("S").toString())) {
        // The area sits under a different name on each card.
        if (rentCard)
            rentCard->s->setValue(*s);
        else
            saleCard->S1->setValue(*s);
    }
    if (saleCard) {
        if (const auto u = phonecheck::WholeNumber(CurrentAd("SUCH").toString()))
            saleCard->UCHASTOK->setValue(*u);
    }
    // An empty or non-numeric price becomes 0.
    card->cena->setValue(CurrentAd("CENA").toInt());
    SetComboText(card->valuta, CurrentAd("VALUTA").toString().trimmed());
    card->Tel1->setText(CurrentAd("TEL1").toString());
    card->Tel2->setText(CurrentAd("TEL2").toString());
    card->Tel3->setText(CurrentAd("TEL3").toString());
    card->komm->setPlainText(CurrentAd("MSG").toString());
    seams::execDialog(card);
    // Cleared only if it still points to this card, and before the card is deleted, so that nobody
    // finds a deleted card through it.
    if (rentCard && fArendaAdd == rentCard)
        fArendaAdd = nullptr;
    if (saleCard && fProdazhaAdd == saleCard)
        fProdazhaAdd = nullptr;
    delete card;
}

// --- the matches ------------------------------------------------------------------------

void TfProverkaTel::N6Click()
{
    const phonecheck::Match *m = CurrentMatch();
    // An intermediary also passes this test if it has an ID, but none of the branches below takes
    // it, so nothing opens.
    if (!m || m->id <= 0)
        return;
    if (m->kind == QStringLiteral("Аренда"))
        clients::OpenOwnObjectCard(this, QStringLiteral("ARENDA"), m->id, QStringLiteral("fProverkaTel"));
    else if (m->kind == QStringLiteral("Продажа"))
        clients::OpenOwnObjectCard(this, QStringLiteral("PRODAZHA"), m->id, QStringLiteral("fProverkaTel"));
    else if (m->kind == QStringLiteral("Клиент")) {
        auto *c = new TfClient(this);
        fClient = c;
        c->ID->setValue(int(m->id));
        c->eSrcForm->setText(QStringLiteral("fProverkaTel"));
        // The ID is set before the run, as it tells the card which client to show. After it m is
        // not used again: the match list could have changed meanwhile.
        seams::execDialog(c);
        delete c;
    }
}

void TfProverkaTel::Web1Click()
{
    const phonecheck::Match *m = CurrentMatch();
    // No current match is treated as an empty link and gets the same message.
    const QString link = m ? m->link.trimmed() : QString();
    if (link.isEmpty() || !phonecheck::OpenableLink(link)) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Предложение без ссылки."));
        return;
    }
    seams::openOrSay(QUrl(link), ApplicationTitle);
}

void TfProverkaTel::N14Click()
{
    const phonecheck::Match *m = CurrentMatch();
    if (!m || m->id == 0)
        return;
    // A table name cannot be bound as a value, so it is picked from two fixed names by the kind of
    // the match, and only the ID is bound.
    QString table;
    if (m->kind == QStringLiteral("Аренда"))
        table = QStringLiteral("ARENDA");
    else if (m->kind == QStringLiteral("Продажа"))
        table = QStringLiteral("PRODAZHA");
    else
        return;   // clients and intermediaries are not deleted from here
    if (!AskSerious(QStringLiteral("Удалить объект из мои объекты?")))
        return;
    // Copied because m points into m_matches, which loses the entry further down.
    const qint64 id = m->id;
    const int key = m->key;
    try {
        if (!dm1->IBTransaction.InTransaction())
            dm1->IBTransaction.StartTransaction();
        // The basket rows go first and in the same transaction, so that no basket is left pointing
        // to an object that is gone.
        Exec(dm1->qTemp, QStringLiteral("delete from CLIENT_BASKET where OBJ_ID=?"), {id});
        Exec(dm1->qTemp, QStringLiteral("delete from ") + table + QStringLiteral(" where id=?"), {id});
        dm1->qTemp.finish();
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    // Reached only after the commit. The entry is taken out by key without reading the database,
    // and the others keep their keys: 1, 2, 3 without 2 leaves 1 and 3, still unique.
    for (int i = 0; i < m_matches.size(); ++i)
        if (m_matches.at(i).key == key) {
            m_matches.removeAt(i);
            break;
        }
    ShowMatches();
}

void TfProverkaTel::pcMyObjChange()
{
    if (pcMyObj->currentWidget() != tsOblako)
        return;
    // Loaded at every turn to the page, with the numbers as they are at that moment. A number
    // changed while the page is open is taken at the next turn.
    wbOblako->load(QUrl(phonecheck::CloudUrl(ServerUrl, SNUM, VersionText, Numbers())));
}

// --- the intermediaries -----------------------------------------------------------------

void TfProverkaTel::SpeedButton1Click()
{
    const QStringList numbers = Numbers();
    // Without a number there is nothing to ask about, nor to add.
    if (std::all_of(numbers.begin(), numbers.end(), [](const QString &n) { return n.trimmed().isEmpty(); })) {
        NoNumberGiven();
        return;
    }
    if (!AskSerious(QStringLiteral("Добавить в базу посредников телефоны: ") + numbers.join(QLatin1Char(' '))))
        return;
    QStringList added;
    try {
        // Blank edits are passed over in there; true asks for the copy in the companion store as
        // well.
        added = AddToIntermediaries(numbers, true);
    } catch (const DbError &e) {
        // AddToIntermediaries() does not roll back by itself, so the transaction it opened is
        // ended here.
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    if (fInfoAnaliz)
        fInfoAnaliz->RepositionAfterIntermediaries();
    // An empty list means that every number was passed over, which is reported as being in the
    // base already; one new number among four is enough for the other message.
    seams::message(seams::BoxKind::Info, ApplicationTitle,
                   added.isEmpty() ? QStringLiteral("Эти телефоны уже есть в базе \"посредников\".")
                                   : QStringLiteral("Телефоны добавлены в \"посредники\""));
}

void TfProverkaTel::BitBtn5Click()
{
    // A request of this window still under way is broken off (no other's).
    svc::Abort(this);
    accept();
}

void TfProverkaTel::act1Execute()
{
    // Closes with another result than accept(), but OpenPhoneCheck() looks only at the changed
    // flag, so to its caller both ways are alike.
    reject();
}
