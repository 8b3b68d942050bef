/*
 * Builds the agency's statistics as one HTML page and shows it in a window that can refresh and
 * print it. The page builder reads the database's own catalogue first, then counts rows of several
 * tables in total and over four periods that all end today, putting a dash where the database
 * lacks a table or column. The window never builds the page straight from a click: opening it or
 * pressing refresh starts a timer, whose handler puts up the waiting panel and then runs the
 * build. The finished HTML is kept in mSRC, which feeds both the browser and the printer.
 */
#include "app/statistic.h"

#include "app/dm000.h"
#include "app/mainform.h"
#include "app/globals.h"
#include "reports/htmlreport.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

TfStatisticBase *fStatisticBase = nullptr;

// Today comes first, then 3 days, 7 days and one month back: for 15 March that is 15, 12 and 8
// March and 15 February. addMonths falls back to the month's last day, so 31 March gives 28 or 29
// February. The page builder indexes exactly four entries, so its loops and header must change
// with this list.
QList<QDate> StatisticPeriodStarts(const QDate &today)
{
    return {today, today.addDays(-3), today.addDays(-7), today.addMonths(-1)};
}

namespace {
// One line of the page. The table, condition and date column are pasted into the SQL text as they
// stand, so they must stay constants of the program; only the period's ends are bound as
// parameters.
struct Row {
    const char *label;
    const char *table;
    const char *where;      // fixed condition, may be empty
    const char *dateColumn;
    // Must name every column used by where and dateColumn: a column left out here is not checked,
    // and its absence would fail the query instead of giving dashes.
    QList<const char *> columns;   // columns the row needs
};

// The rows of the page, in order.
const QList<Row> &rows()
{
    static const QList<Row> r = {
        {"Объявлений Продажа", "INET", "PR=1", "DATEINP", {"PR", "DATEINP"}},
        {"  --- квартиры", "INET", "PR=1 and PL='кв'", "DATEINP", {"PR", "PL", "DATEINP"}},
        {"  --- дома", "INET", "PR=1 and PL='дом'", "DATEINP", {"PR", "PL", "DATEINP"}},
        {"  --- участки", "INET", "PR=1 and PL='уч'", "DATEINP", {"PR", "PL", "DATEINP"}},
        {"Объявлений Аренда", "INET", "AR=1", "DATEINP", {"AR", "DATEINP"}},
        {"  --- квартиры", "INET", "AR=1 and PL='кв'", "DATEINP", {"AR", "PL", "DATEINP"}},
        {"МО Продажа не в архиве", "PRODAZHA", "coalesce(ARC,0)=0", "DATEINP", {"ARC", "DATEINP"}},
        {"МО Аренда", "ARENDA", "", "DATEINP", {"DATEINP"}},
        {"МО Клиенты не в архиве", "CLIENT", "coalesce(ARC,0)=0", "DATEINP", {"ARC", "DATEINP"}},
        {"История общения", "RING", "", "DATEINP", {"DATEINP"}},
        {"Показы", "POKAZI", "VID='показ'", "DMR", {"VID", "DMR"}},
        {"Встречи", "POKAZI", "VID='встреча'", "DMR", {"VID", "DMR"}},
        {"Задаток", "POKAZI", "VID='задаток'", "DMR", {"VID", "DMR"}},
        {"Сделка", "POKAZI", "VID='сделка'", "DMR", {"VID", "DMR"}},
        {"Тел.посредников", "POSREDNIK", "", "DATEINP", {"DATEINP"}},
    };
    return r;
}

// Table -> its columns, for the tables the page reads.
QMap<QString, QSet<QString>> schemaOf(const QSqlDatabase &db)
{
    // A table used by the page must also be in the list of this query, otherwise it counts as
    // absent and its row shows dashes. The names are trimmed because Firebird pads its catalogue
    // names with blanks, which would defeat the lookups by plain name.
    QMap<QString, QSet<QString>> s;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select trim(RDB$RELATION_NAME), trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS "
                               "where RDB$RELATION_NAME in ('INET','PRODAZHA','ARENDA','CLIENT','RING','POKAZI','POSREDNIK')")))
        throw DbErrorOf(q.lastError());
    while (q.next())
        s[q.value(0).toString()].insert(q.value(1).toString());
    return s;
}

// Runs the counts one after another on a single query object. It keeps only a reference to tick,
// so the caller's function must outlive it.
class Counter {
public:
    Counter(const QSqlDatabase &db, const std::function<void()> &tick) : q(db), tick(tick) {}
    QString count(const QString &sql, const QVariantList &values = {})
    {
        // Called before each count, so the window can handle its events between queries; an empty
        // function is allowed.
        if (tick)
            tick();
        Exec(q, sql, values);
        const QString v = q.next() ? QString::number(q.value(0).toLongLong()) : QStringLiteral("0");
        // Closes the cursor once the single row is read, before the query object is used for the
        // next count.
        q.finish();
        return v;
    }
    QSqlQuery q;
    const std::function<void()> &tick;
};
} // namespace

// Runs at most 87 counts: 15 rows with a total and four periods each, and 12 for the objects
// called. An error in reading the catalogue is thrown to the caller, and no partial page is
// returned.
QString BuildStatisticsPage(const QSqlDatabase &db, const QDate &today, const QString &title,
                            const std::function<void()> &tick)
{
    const QString D = today.toString(QString::fromLatin1(kShortDateFormat));
    const QList<QDate> starts = StatisticPeriodStarts(today);
    // The common end of all four periods, so they overlap: a record of today is counted in each of
    // them, and one dated tomorrow only in the total.
    const QDateTime to(today, QTime(23, 59, 59));
    const auto schema = schemaOf(db);
    // The comparison is case-sensitive, so names are given in capitals, as Firebird stores
    // unquoted ones.
    auto has = [&](const char *table, const QList<const char *> &cols) {
        const auto it = schema.find(QString::fromLatin1(table));
        if (it == schema.end())
            return false;
        for (const char *c : cols)
            if (!it->contains(QString::fromLatin1(c)))
                return false;
        return true;
    };
    Counter c(db, tick);
    QStringList m;
    m << QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">")
      << QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\">") << QStringLiteral("<head>")
      << QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\" />")
      << QStringLiteral("<title>") + title.toHtmlEscaped() + QStringLiteral("</title>")
      << QStringLiteral("<style type=\"text/css\">")
      << QStringLiteral("body {") << QStringLiteral(" font: 80.5% Tahoma, Arial, Helvetica, sans-serif;")
      << QStringLiteral(" color: #392c26;") << QStringLiteral("}")
      << QStringLiteral(".t1 {") << QStringLiteral(" color: #048cec;") << QStringLiteral(" font-weight: bold;")
      << QStringLiteral("}")
      << QStringLiteral("table") << QStringLiteral("{") << QStringLiteral(" border-collapse:collapse;")
      << QStringLiteral("}")
      << QStringLiteral("td") << QStringLiteral("{") << QStringLiteral(" text-align: center;") << QStringLiteral("}")
      << QStringLiteral("td.n {text-align: left; font-weight:bold;}")
      << QStringLiteral("td.g {background-color:#efeff4;}")
      << QStringLiteral("table,th, td") << QStringLiteral("{") << QStringLiteral(" border: 1px solid black;")
      << QStringLiteral(" padding:4px;") << QStringLiteral("}")
      << QStringLiteral("th") << QStringLiteral("{") << QStringLiteral(" background-color: #f1f8ff;}")
      << QStringLiteral("</style>") << QStringLiteral("</head>") << QStringLiteral("<body>")
      << QStringLiteral("<h3>Статистика на ") + D + QStringLiteral("</h3>") << QStringLiteral("<table>");
    QString header = QStringLiteral("<tr><th>Название</th><th>Всего</th><th>") + D + QStringLiteral("</th>");
    // Starts at 1 because the first period is today alone and already has its single-date heading;
    // the others show start and end.
    for (int i = 1; i < 4; ++i)
        header += QStringLiteral("<th>") + starts[i].toString(QString::fromLatin1(kShortDateFormat)) + QStringLiteral("<br>")
            + D + QStringLiteral("</th>");
    m << header + QStringLiteral("</tr>");

    auto cell = [](int i, const QString &v) {
        return (i == 0 ? QStringLiteral("<td class=\"g\">") : QStringLiteral("<td>")) + v + QStringLiteral("</td>");
    };
    for (const Row &r : rows()) {
        m << QStringLiteral("<tr><td class=n>") + QString::fromUtf8(r.label).toHtmlEscaped() + QStringLiteral("</td>");
        // Five dashes, one for the total and four for the periods, keep the row as wide as the
        // header.
        if (!has(r.table, r.columns)) {
            m << QStringLiteral("<td>-</td>");
            for (int i = 0; i < 4; ++i)
                m << cell(i, QStringLiteral("-"));
            m << QStringLiteral("</tr>");
            continue;
        }
        // Read as UTF-8 because some conditions hold Cyrillic values, while table and column names
        // are plain Latin.
        const QString where = QString::fromUtf8(r.where);
        const QString base = QStringLiteral("select count(*) from ") + QString::fromLatin1(r.table);
        m << QStringLiteral("<td>") + c.count(where.isEmpty() ? base : base + QStringLiteral(" where ") + where)
                + QStringLiteral("</td>");
        // With a condition this gives "where VID='показ' and DMR>=? and DMR<=?"; without one, as
        // for ARENDA, just "where DATEINP>=? and DATEINP<=?".
        const QString period = base + QStringLiteral(" where ") + (where.isEmpty() ? QString() : where + QStringLiteral(" and "))
            + QString::fromLatin1(r.dateColumn) + QStringLiteral(">=? and ") + QString::fromLatin1(r.dateColumn)
            + QStringLiteral("<=?");
        for (int i = 0; i < 4; ++i)
            m << cell(i, c.count(period, {QDateTime(starts[i], QTime(0, 0)), to}));
        m << QStringLiteral("</tr>");
    }
    // Objects called: advertisements, own sale and rent objects.
    m << QStringLiteral("<tr><td class=n><div title=\"кол-во прозвоненых объектов в Объявлениях, Мои объеты "
                        "Продажа-Аренда\">&#9742; Объявл/МО Пр/МО Ар</div></td>")
      << QStringLiteral("<td>-</td>");
    // Each cell joins three counts with slashes, such as 5/2/- when ARENDA has no DATE_RING
    // column. The tables are checked one by one, so one that lacks the column does not hide the
    // others' figures.
    for (int i = 0; i < 4; ++i) {
        QStringList parts;
        for (const char *t : {"INET", "PRODAZHA", "ARENDA"}) {
            if (!has(t, {"DATE_RING"})) {
                parts << QStringLiteral("-");
                continue;
            }
            parts << c.count(QStringLiteral("select count(*) from ") + QString::fromLatin1(t)
                                 + QStringLiteral(" where date_ring>=? and date_ring<=?"),
                             {QDateTime(starts[i], QTime(0, 0)), to});
        }
        m << cell(i, parts.join(QLatin1Char('/')));
    }
    m << QStringLiteral("</tr>") << QStringLiteral("</table>") << QStringLiteral("</body></html>");
    return m.join(QLatin1Char('\n'));
}

// --- the window ------------------------------------------------------------------

TfStatisticBase::TfStatisticBase(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fStatisticBase"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Статистика"));
    wb = new QTextBrowser(this);
    wb->setObjectName(QStringLiteral("wb"));
    Panel1 = new QFrame(this);
    sbPrint = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Печатать"), Panel1);
    sbPrint->setObjectName(QStringLiteral("sbPrint"));
    bbSearch = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QString(), Panel1);
    bbSearch->setObjectName(QStringLiteral("bbSearch"));
    bbSearch->setFlat(true);
    bbSearch->setToolTip(QStringLiteral("Обновить"));
    bbLoad = new QPushButton(QStringLiteral("Загрузить"), Panel1);
    // Stays hidden and outside the layout; its handler is what the timer calls to build the page.
    bbLoad->setVisible(false);
    auto *bl = new QHBoxLayout(Panel1);
    bl->addWidget(sbPrint);
    bl->addWidget(bbSearch);
    bl->addStretch();
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(wb, 1);
    lay->addWidget(Panel1);

    // The waiting panel is in no layout, so it can float over the browser; its size is therefore
    // set by adjustSize and its place by resizeEvent and the timer's handler.
    Panel15 = new QFrame(this);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    Panel15->setFrameShape(QFrame::Panel);
    Panel15->setFrameShadow(QFrame::Sunken);
    Panel15->setAutoFillBackground(true);
    // The selector names the object because QLabel is itself a QFrame, and a plain QFrame rule
    // would reach the label inside too.
    Panel15->setStyleSheet(QStringLiteral("QFrame#Panel15 { background: white; }"));
    auto *pl = new QVBoxLayout(Panel15);
    auto *anim = new QProgressBar(Panel15);
    // An empty range makes the bar a busy indicator without a percentage.
    anim->setRange(0, 0);
    pl->addWidget(anim);
    pl->addWidget(new QLabel(QStringLiteral("Идет загрузка и обработка информации для построения отчета. \n"
                                            "Дождитесь окончания ...."),
                             Panel15));
    Panel15->adjustSize();
    Panel15->setVisible(false);

    Timer1 = new QTimer(this);
    // The delay lets the window appear before the build occupies the thread. Starting a running
    // timer restarts it, so two quick refresh clicks lead to one build.
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TfStatisticBase::Timer1Timer);
    connect(sbPrint, &QPushButton::clicked, this, &TfStatisticBase::sbPrintClick);
    connect(bbSearch, &QPushButton::clicked, this, &TfStatisticBase::bbSearchClick);
    connect(bbLoad, &QPushButton::clicked, this, &TfStatisticBase::bbLoadClick);
    resize(900, 620);
}

TfStatisticBase::~TfStatisticBase()
{
    // Clears the global pointer only if it still points to this window, so a newer one registered
    // there is kept.
    if (fStatisticBase == this)
        fStatisticBase = nullptr;
}

void TfStatisticBase::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A show event comes again whenever the window is hidden and shown; only the first one places
    // the window and starts a build.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfStatisticBase::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    Panel15->move((width() - Panel15->width()) / 2, Panel15->y());
}

void TfStatisticBase::FormShow()
{
    if (auto *sub = parentWidget()) {
        // The height is the free screen height less 180, but at least 400: 1040 gives 860, and 500
        // gives 400. Without a screen it is 600.
        const int h = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry().height() - 180 : 600;
        sub->move(0, 0);
        sub->resize(sub->width(), std::max(400, h));
    }
    Timer1->start();
}

void TfStatisticBase::Timer1Timer()
{
    // The timer repeats by itself; stopped here, its next timeout cannot arrive through the
    // processEvents calls made during the build.
    Timer1->stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Panel15->move((width() - Panel15->width()) / 2, 80);
    Panel15->raise();
    Panel15->setVisible(true);
    // Events are handled by hand so that the panel gets painted now; the build runs in this same
    // thread, and control returns to the event loop only after it.
    QCoreApplication::processEvents();
    QThread::msleep(20);
    QCoreApplication::processEvents();
    try {
        bbLoadClick();
    } catch (const DbError &e) {
        ShowError(e);
    }
    // The panel and the cursor come back on every path.
    Panel15->setVisible(false);
    QApplication::restoreOverrideCursor();
}

void TfStatisticBase::bbSearchClick()
{
    Timer1->start();
}

void TfStatisticBase::bbLoadClick()
{
    if (!HaveDatabase())
        return;
    const QString title = QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle()
                                                       : QApplication::applicationDisplayName();
    // Assigned only when the whole page is ready: if the build throws, mSRC and the browser keep
    // the previous page.
    mSRC = BuildStatisticsPage(dm1->inData, QDate::currentDate(), title,
                               [] { QCoreApplication::processEvents(); });
    wb->setHtml(mSRC);
}

void TfStatisticBase::sbPrintClick()
{
    // Straight to the default printer; a failure is ignored.
    QPrinter printer;
    // Prints the page last built, with the figures shown on screen, and does not count again.
    report::Report r;
    r.title = QStringLiteral("Статистика");
    r.html = mSRC;
    if (printer.isValid())
        r.paint(&printer);
}
