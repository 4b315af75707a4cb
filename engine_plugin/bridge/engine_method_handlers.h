#pragma once

#include "engine_plugin/bridge/engine_method_table.h"

// The branches of the engine channel, by method group.
namespace tramelo_engine::methods
{

// Answered by the bridge itself.
void getPlatformVersion(MethodContext&);
void getEngineCapabilities(MethodContext&);
void internalLog(MethodContext&);

// Devices, routes and engine lifecycle.
void initialise(MethodContext&);
void shutdown(MethodContext&);
void isWindowsMicrophoneAccessAllowed(MethodContext&);

// Meters.
void getRowMeterValues(MethodContext&);

// Rows, groups and the master bus.
void addRow(MethodContext&);
void insertRowAbove(MethodContext&);
void insertRowBelow(MethodContext&);
void deleteRow(MethodContext&);
void moveRowOrder(MethodContext&);
void renameRow(MethodContext&);
void setRowIcon(MethodContext&);
void getRows(MethodContext&);
void setRowGain(MethodContext&);
void muteRow(MethodContext&);
void setRowPan(MethodContext&);
void assignRowToGroup(MethodContext&);
void setTrackGroupMixState(MethodContext&);
void configureTrackGroups(MethodContext&);
void setMasterGain(MethodContext&);
void muteMaster(MethodContext&);
void setMasterPan(MethodContext&);

} // namespace tramelo_engine::methods
