/*
 * Shows the map window and then writes the address, leaving the page load to the window's timer,
 * which fires only after this returns.
 */
#include "objects/maprequest.h"

#include "app/globals.h"
#include "app/mainform.h"
#include "objects/googlemap.h"

#include <QPlainTextEdit>

void MapRequest(const QString &address)
{
    if (!fGoogleMap) {
        fGoogleMap = new TfGoogleMap;
        if (MainForm)
            MainForm->AddChild(fGoogleMap);
    }
    if (MainForm)
        MainForm->ShowChild(fGoogleMap);
    else
        fGoogleMap->show();
    fGoogleMap->MemoAddress->setPlainText(address);
}
