#pragma once
// The agency's logo stamped onto a batch of JPEG photographs; each result is
// written beside its source as "_logo_<name>", the source left as it is.
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace imglogo {

// The five places of the logo, 10 pixels from the edges.
enum class Place { Centre = 0, TopLeft = 1, BottomLeft = 2, TopRight = 3, BottomRight = 4 };
QPoint Position(Place place, const QSize &photo, const QSize &logo);
// Half of a whole number, to the nearest whole; an exact half to the even one.
int HalfToEven(int value);

// "<folder>/_logo_<name>": only the file's name changes.
QString OutputPath(const QString &source);

// The longest logo path the constant holds.
inline constexpr int kMaxLogoPath = 100;
// The refusal of a longer path; empty when the path fits.
QString PathTooLong(const QString &path);
// Stores the logo path (constant 24) and commits. Throws DbError.
void SaveLogoPath(const QString &path);

// Stamps one photograph: decodes it as a JPEG, draws the logo at the place
// (its transparency kept), writes a colour JPEG of quality 100 to
// OutputPath(source). False with the reason when the source is no JPEG or the
// result cannot be written.
bool Stamp(const QString &source, const QImage &logo, Place place, QString *output, QString *error);

} // namespace imglogo

class TfUtilsImgLogo : public QWidget {
    Q_OBJECT
public:
    explicit TfUtilsImgLogo(QWidget *parent = nullptr);
    ~TfUtilsImgLogo() override;

    QTabWidget *PageControl1;
    QLabel *iLOGO;
    QPushButton *SpeedButton4;              // "Выбрать"
    QRadioButton *r0, *r1, *r2, *r3, *r4;
    QPushButton *SpeedButton2;              // "Добавить файлы"
    QPushButton *SpeedButton1;              // "Старт"
    QListWidget *ListBox1;
    QPushButton *sbDEL;
    QLabel *iSRC;
    QProgressBar *ProgressBar1;
    QListWidget *ListBox2;
    QLabel *Image1;

    void FormShow();
    void SpeedButton4Click();
    void SpeedButton2Click();
    void SpeedButton1Click();
    void sbDELClick();
    void PlaceClick();
    imglogo::Place CurrentPlace() const;
    // The logo in use (empty when none is chosen).
    QImage Logo() const { return m_logo; }

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool loadLogo(const QString &path);
    void preview(QLabel *target, const QString &file);
    QImage m_logo;
    bool m_shown = false;
};

extern TfUtilsImgLogo *fUtilsImgLogo;
