#pragma once
// The host services both programs reach the machine through.

#include "host/command_tail.h"
#include "host/console.h"
#include "host/cp437.h"
#include "host/dos_name.h"
#include "host/failure.h"
#include "host/file.h"
#include "host/help_box.h"
#include "host/listing.h"
#include "host/path.h"
#include "host/program.h"
#include "host/text.h"
