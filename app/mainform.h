#pragma once
// The main window: an MDI frame whose menus and tool buttons open every other
// window; its start-up (FormShow) and the hidden lists other windows share.
#include <QMainWindow>
#include <QStringList>

class QAction;
class QFrame;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolButton;
class StatusPanels;
namespace svc {
struct Options;
}

// The message when the database cannot be opened: the database name, the ini
// key to check, and the engine's own text below.
QString DatabaseOpenFailedText(const QString &databaseName, const QString &iniPath, const QString &engineText);

// Every action that needs the database and finds none says why, one way:
// the last failure to open it, the start's, the late open's or that of a
// connection made again (dbnet::NoDatabaseWhy). HaveDatabase says it in a box and
// gives false; NoDatabaseText is the text, for an action that fails with a
// DbError.
bool HaveDatabase();
QString NoDatabaseText();

// A hidden list of lines that windows read and append to.
struct HiddenMemo {
    QStringList Lines;
    QString Text() const { return Lines.join(QStringLiteral("\r\n")); }
    void SetText(const QString &text);
    void Clear() { Lines.clear(); }
    bool Empty() const { return Lines.isEmpty(); }
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    QMdiArea *mdiArea = nullptr;
    StatusPanels *StatusBar;
    QLabel *user_info_str;
    QLabel *logo;
    QLabel *lbl1;
    QFrame *Panel18;
    QFrame *Panel2;
    QToolButton *sbQ = nullptr;

    HiddenMemo mAliasBDE;
    HiddenMemo mOblakoID;
    HiddenMemo mMetro;
    HiddenMemo mTelPosrAdd;
    HiddenMemo mEmpty;

    // Menu items and tool buttons by their names (N36, N51, menuViber1, sbQ ...).
    QAction *action(const QString &name) const;
    QToolButton *button(const QString &name) const;
    QAction *N1 = nullptr;
    QAction *N24 = nullptr;
    QAction *N36 = nullptr;
    QAction *N51 = nullptr;
    QAction *menuViber1 = nullptr;
    QMenu *Window1 = nullptr;

    // Start-up; runs once, when the window is first shown.
    void FormShow();
    bool StartupDone() const { return m_started; }
    // Nothing of the window works while the start-up runs and until the login
    // has passed (or is not needed): menus, tool buttons and child windows are
    // disabled, and a menu handler reached any other way does nothing.
    bool GateOpen() const { return m_gateOpen; }
    void CloseGate();
    void OpenGate();
    // Set when the start-up or the login asked the program to end.
    bool TerminateRequested = false;
    // "… ! Аварийный выход": the reason said, and the program ends with a
    // status other than 0 (the settings file missing or unreadable).
    void EmergencyExit(const QString &text);
    static constexpr int kEmergencyExitStatus = 1;
    // The status the program ends with: 0 unless an emergency exit was asked.
    int ExitStatus() const { return m_exitStatus; }

    // The installation's city and the city's metro list come from the
    // service at the end of the start, while the menus already act. Until
    // the start's answer is in, the city (metro list) is still awaited;
    // CityKnown is sent when either comes, so that windows opened meanwhile
    // fill their lists. A window that cannot wait for the start (a modal
    // card, a backup, which hold the start's own request up while they run)
    // asks for them itself (AskCity).
    bool CityAwaited() const { return m_cityAwaited; }
    bool MetroAwaited() const { return m_metroAwaited; }
    // Asks the service for the city, then the metro list, with the start's
    // time-out (options give the owner, whose close breaks them off); what
    // comes is taken as the start takes it. Returns why it did not come,
    // empty when it did.
    QString AskCity(svc::Options options);
    // The database could not be opened at start-up (nor at an action of the
    // agent since: each action that finds the shared connection closed
    // opens it as the start would, dbnet::SetLateOpen).
    bool DatabaseFailed = false;

    // Puts a window into the frame as an MDI child (top level without a frame).
    QMdiSubWindow *AddChild(QWidget *w);

    // Ways of opening a window. Front-or-create: the window's global holds the
    // open one, which is brought to the front; anew: a new instance every
    // time; modal: shown through the dialog seam and released.
    template <class W> W *FrontOrCreate(W *&global)
    {
        if (!global) {
            global = new W;
            AddChild(global);
        }
        ShowChild(global);
        return global;
    }
    template <class W> W *Anew(W *&global)
    {
        auto *w = new W;
        global = w;
        AddChild(w);
        ShowChild(w);
        return w;
    }
    template <class W> W *Anew()
    {
        W *unused = nullptr;
        return Anew(unused);
    }
    void ShowChild(QWidget *w);

    // Menu handlers.
    void N13Click();   // Загрузить новую информацию
    void N14Click();   // Экспорт телефонов посредников в текстовый файл
    void N36Click();   // Константы
    void N12Click();   // Обновить программу до последней версии
    void N31Click();   // Новости программы online
    void N1Click();    // Написать сообщение
    void N24Click();   // Мои регистрационные данные в системе
    void N25Click();   // Сообщить о новом сайте для сбора информации
    void N16Click();   // Поиск в предложениях от риелторов
    void N15Click();   // Все предложения поступившие сегодня
    void N6Click();    // Весь спрос поступивший сегодня
    void nMinusWordClick();   // Управление "Минус словами"
    void N42Click();   // Импортирование своих телефонов посредников
    void N44Click();   // Посредники
    void N8Click();    // Проверить номер телефона
    void N40Click();   // 1. Продажа, Аренда от частных лиц
    void N23Click();   // 2. Продажа, Аренда от риелторов без комиссионных
    void N41Click();   // 3. Посуточная аренда от частных лиц
    void N21Click();   // 4. Куплю, Сниму
    void N45Click();   // Задания
    void N17Click();   // Мои объекты: Аренда
    void N18Click();   // Мои объекты: Продажа
    void N29Click();   // Клиенты
    void N20Click();   // Портфель
    void N38Click();   // Шаблоны фильтров поиска в объявлениях
    void N58Click();   // Показы, встречи
    void menuViber1Click();   // Мой Viber
    void N54Click();   // Экспорт "Мои объекты" в мобильное приложение
    void Excell1Click();   // Импортирование из Excell в "Мои объекты"
    void N5Click();    // Журнал моих звонков
    void SpeedButton1Click();   // tool button: a new call record
    void N51Click();   // Выход
    void N10Click();   // Импортирование иформации по недвижимости из любого текстового формата
    void N27Click();   // Удаление телефонов, объявлений за период
    void N28Click();   // Удаление телефонов по кол-ву объявлений
    void N33Click();   // Создать резервную копию базы
    void N34Click();   // Восстановить из резервной копии
    void sbStatisticBaseClick();   // Статистика базы
    void N47Click();   // Аренда (облако)
    void N48Click();   // Продажа (облако)
    void N49Click();   // Клиенты (облако)
    void N37Click();   // Доска жалоб на телефоны
    void N9Click();    // Проверка телефона по интернет доскам объявлений
    void N26Click();   // Массовые операции с объектами
    void N30Click();   // Удаление объявлений с выбранных сайтов
    void N53Click();   // Корректировка списка районов
    void N57Click();   // Логотип на фотографии

    // Shut-down, in order: commit, ini, upload of the added intermediaries'
    // numbers, children closed, backup offer.
    void FormClose();
    // Whether the backup offer is due now (every condition of the offer).
    bool BackupOfferDue();
    bool ShutdownDone() const { return m_closed; }
    // Time-out of the upload at exit.
    int ExitUploadTimeoutMs = 15000;

signals:
    void CityKnown();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool event(QEvent *e) override;

private:
    void CreateMenus();
    void CreatePanels();
    void RequestTerminate(int status = 0);
    void ApplyBranding(const QString &file);
    void AskCityMetroAndIds();
    // The start's opening of the database (ini key path, m_databasePath):
    // false with the message when it failed.
    bool OpenDatabase(QString *failure);
    // The same at an action of the agent, after the start failed to.
    bool OpenDatabaseLate();
    // What follows the opening of the database in the start.
    void ContinueStartup(bool late);
    QString m_databasePath, m_iniPath, m_viberFile;
    bool m_lateOpening = false;
    // The service's answers about the city and the metro, taken.
    void TakeCity(const QString &reply);
    void TakeMetro(const QString &reply);
    bool m_cityAwaited = false;
    bool m_metroAwaited = false;
    // Status panel 3 while the start waits for the service: what it waits
    // for, or (waiting empty) why nothing came; a menu hint shown over it
    // gives way to it again.
    void ShowServiceWait(const QString &waiting, const QString &outcome = QString());
    QString m_serviceWait;
    void CreateToolButtons(class QHBoxLayout *row);
    void ArrangeWindows(int how);
    void FillWindowList();
    bool m_started = false;
    int m_exitStatus = 0;
    bool m_gateOpen = true;
    bool m_closed = false;
    QList<QAction *> m_actions;
    QList<QAction *> m_windowList;
};
