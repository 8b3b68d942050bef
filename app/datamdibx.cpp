#include "app/datamdibx.h"

TDataMdIbx *DataMdIbx = nullptr;

TDataMdIbx::~TDataMdIbx()
{
    if (DataMdIbx == this)
        DataMdIbx = nullptr;
}
