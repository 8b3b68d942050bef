#include "app/update.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfUpdate *fUpdate = nullptr;

TfUpdate::TfUpdate(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fUpdate"));
    setWindowTitle(QStringLiteral("Обновление программы"));
    lblIMPORTANT = new QLabel(this);
    lblIMPORTANT->setObjectName(QStringLiteral("lblIMPORTANT"));
    lblIMPORTANT->setWordWrap(true);
    lblIMPORTANT->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lblIMPORTANT->setVisible(false);
    lblInfo = new QLabel(QStringLiteral("Обновление программы через информационный сервис в этой версии не выполняется.\n"
                                        "Структура базы обновляется установкой новой версии программы."),
                         this);
    lblInfo->setWordWrap(true);
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(bbClose, &QPushButton::clicked, this, &QDialog::accept);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(lblIMPORTANT);
    lay->addWidget(lblInfo);
    lay->addWidget(bbClose, 0, Qt::AlignRight);
    resize(520, 200);
}

TfUpdate::~TfUpdate()
{
    if (fUpdate == this)
        fUpdate = nullptr;
}
