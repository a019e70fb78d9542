#pragma once
// The server-neutral provider layer: what a server provider derives and what the
// components drive through property ids.

#include "dac/access/CRAccessCommand.h"
#include "dac/access/CRAccessConnection.h"
#include "dac/access/CRAccessLoader.h"
#include "dac/access/CRAccessMetaData.h"
#include "dac/access/CRAccessParams.h"
#include "dac/access/CRAccessRecordSet.h"
#include "dac/access/CRAccessSQLInfo.h"
#include "dac/access/CRAccessTypes.h"
