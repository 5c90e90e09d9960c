// Emitters: each fills one kind of output record and dispatches it.
// Those that return a value return the result of their last dispatch.
#pragma once

#include "cycle/cycle_record.h"

namespace kx {

// Event 0, code 101.
int sendErrorRecord(CycleRecord* cycle, const char* text);
// Event 2, code 1001.
int sendCommentRecord(CycleRecord* cycle, const char* text);
// Event 10, code 301.
int sendParameterRecord(CycleRecord* cycle, const char* name, const char* value);
// Parameter "aliasDef" = "alias,base,value,factor"; a null or empty factor gives "1".
int sendAliasDef(CycleRecord* cycle, const char* alias, const char* baseAlias, const char* valueText,
                 const char* factorText);
int sendFiveAxisOn(CycleRecord* cycle);
int sendFiveAxisOff(CycleRecord* cycle);
// 3102 on event 31, then 4002 on event 32.
int sendFeedRecord(CycleRecord* cycle, double feed);

// Rapid move with change detection against the caller's last emitted values, which are updated
// for every coordinate that changed at output precision. Sends nothing when nothing changed
// (returns 1 then).
int sendMoveRecords(CycleRecord* cycle, double& lastX, double& lastY, double& lastZ, double x, double y, double z,
                    double& lastI, double& lastJ, double& lastK, double i, double j, double k);
// The same for a feed move.
int sendMoveRecordsAlt(CycleRecord* cycle, double& lastX, double& lastY, double& lastZ, double x, double y, double z,
                       double& lastI, double& lastJ, double& lastK, double i, double j, double k);

// Event 11, code 3131, "toolAxis" = the unit direction; nothing (and 0) for a vanishing direction.
int sendToolAxisRecord(CycleRecord* cycle, double x, double y, double z);
// A direction of the tool frame, rotated into the NC frame.
int sendInitialToolAxis(CycleRecord* cycle, double x, double y, double z);
// One comment record per "comment_<k>" job variable, k = 1 .. "lastComment".
void sendComments(CycleRecord* cycle);

// Event 41: auxiliary contours.
int sendAuxContourBegin(CycleRecord* cycle, const char* name, const char* comment, const char* text);
int sendAuxContourEnd(CycleRecord* cycle);
int sendAuxContourFirstPoint(CycleRecord* cycle, double x, double y, double z);
int sendAuxContourPoint(CycleRecord* cycle, double x, double y, double z);
// Event 36: a macro point, code 3113 when the flag is set, else 3103.
int sendMacroPointRecord(CycleRecord* cycle, int flag, double x, double y, double z);

// Event 12: layers. Null label and type give empty fields.
void fillLayerRecord(OutputRecord* record, unsigned number, unsigned kind, const char* name, const char* label,
                     const char* type);
int sendLayerNumberBegin(CycleRecord* cycle, unsigned number, const char* label, const char* type);
int sendLayerNumberEnd(CycleRecord* cycle, unsigned number, const char* label, const char* type);
// Nothing is sent for a null or empty name (returns 0 then).
int sendLayerBegin(CycleRecord* cycle, const char* name, const char* label, const char* type);
int sendLayerEnd(CycleRecord* cycle, const char* name, const char* label, const char* type);
int sendJobEndRecord(CycleRecord* cycle);
int sendLayerMark113(CycleRecord* cycle);
int sendLayerMark114(CycleRecord* cycle);
int sendLayerMark115(CycleRecord* cycle);

}  // namespace kx
