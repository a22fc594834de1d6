-- Drives one headless Ardour process (ardour7-lua, dummy audio backend):
--
--   create SESSION_DIR NAME EXPORT_DIR FORMAT PLUGIN [PARAMETER=VALUE ...]
--     a new session with one stereo track: the two-capsule test signal, then
--     the plug-in (FORMAT VST3 or LV2, PLUGIN its name or URI) with the given
--     parameters (plain values, as the plug-in shows them); exported, then saved
--   open SESSION_DIR NAME EXPORT_DIR
--     the saved session reopened and exported again
--
-- One export per process: a second one in the same process is not reliable
-- in Ardour 7. The export is the master bus from 0 to 3 s, 32-bit float WAV
-- (the "Test WAV float" preset, installed by the calling script).

local mode, session_dir, session_name, export_dir = arg[1], arg[2], arg[3], arg[4]
local export_preset = "3c9d5e2a-7f41-4b8e-a6d2-1e0f9b8c7a65"
local export_seconds = 3.0
local rate = 48000
local track_name = "Take"
local generator_name = "Two-Capsule Test Signal"
local plugin_name = "Varistane v2"

-- The plug-in's own ranges. Ardour shows VST3 parameters normalised to 0..1
-- and LV2 properties in plain units; values are mapped onto whichever range
-- the host control has.
local plain_ranges = {
	["Plugin State"] = { 0, 1 },
	["Polar Pattern"] = { 0, 1 },
	["Volume"] = { -60, 0 },
}

-- Line by line, so that a log shows how far a crashed process got.
io.stdout:setvbuf ("line")

-- Stops the script: quit () alone would let it run on.
local function fail (message)
	print ("FAIL: " .. message)
	error ("stopped", 0)
end

-- The host controls of a plug-in insert by label, in Ardour's order.
local function plugin_controls (insert)
	local automatable = insert:to_automatable ()
	local controls, labels = {}, {}
	for parameter in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (parameter, false)
		-- Plug-in parameters and LV2 properties; not Ardour's own ports.
		local kind = parameter:type ()
		if not control:isnil () and (kind == ARDOUR.AutomationType.PluginAutomation or kind == ARDOUR.AutomationType.PluginAutomation + 1)
			and control:name () ~= "hidden" then
			local label = control:desc ().label
			controls[label] = control
			labels[#labels + 1] = label
		end
	end
	return controls, labels
end

local function find_plugin (route)
	local i = 0
	while true do
		local processor = route:nth_plugin (i)
		if processor:isnil () then
			return nil
		end
		if processor:to_insert ():plugin (0):name () == plugin_name then
			return processor
		end
		i = i + 1
	end
end

local function print_values (controls, labels)
	for _, label in ipairs (labels) do
		print (string.format ("control: %s = %.9g", label, controls[label]:get_value ()))
	end
end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if not backend then
	fail ("no dummy audio backend")
end

if mode == "create" then
	local format, plugin_id = arg[5], arg[6]
	if not create_session (session_dir, session_name, rate) then
		fail ("cannot create a session in " .. session_dir)
	end

	local tracks = Session:new_audio_track (2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()

	local generator = ARDOUR.LuaAPI.new_luaproc (Session, generator_name)
	if generator:isnil () then
		fail ("no Lua DSP named \"" .. generator_name .. "\"")
	end
	track:add_processor_by_index (generator, 0, nil, true)

	local plugin_type = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
	local processor = ARDOUR.LuaAPI.new_plugin (Session, plugin_id, plugin_type, "")
	if processor:isnil () then
		fail ("Ardour does not know the " .. format .. " plug-in " .. plugin_id)
	end
	if track:add_processor_by_index (processor, 1, nil, true) ~= 0 then
		fail ("the plug-in does not fit the stereo track")
	end

	local insert = processor:to_insert ()
	local plugin = insert:plugin (0)
	local info = plugin:get_info ()
	print (string.format ("plugin: %s | %s | %s | %s | %d in | %d out", plugin:name (), plugin:maker (), plugin:unique_id (),
		info.category, insert:input_streams ():n_audio (), insert:output_streams ():n_audio ()))
	print ("plugin path: " .. info.path)

	local controls, labels = plugin_controls (insert)
	print ("parameters: " .. table.concat (labels, " | "))

	for i = 7, #arg do
		local label, text = arg[i]:match ("^(.-)=(.*)$")
		local value = tonumber (text)
		local control = label and controls[label]
		local range = label and plain_ranges[label]
		if not control or not range or not value then
			fail ("cannot set \"" .. arg[i] .. "\"")
		end
		local host_value = control:lower () + (value - range[1]) / (range[2] - range[1]) * (control:upper () - control:lower ())
		control:set_value (host_value, PBD.GroupControlDisposition.NoGroup)
	end
	print_values (controls, labels)
elseif mode == "open" then
	if not load_session (session_dir, session_name) then
		fail ("cannot open the session in " .. session_dir)
	end
	local track = Session:route_by_name (track_name)
	local processor = track:isnil () and nil or find_plugin (track)
	if not processor then
		fail ("the reopened session has no " .. plugin_name)
	end
	print_values (plugin_controls (processor:to_insert ()))
else
	fail ("unknown mode " .. tostring (mode))
end

local export = Session:simple_export ()
export:set_name ("take")
export:set_folder (export_dir)
export:set_range (0, math.floor (export_seconds * Session:nominal_sample_rate () + 0.5))
if not export:set_preset (export_preset) then
	fail ("no export preset " .. export_preset)
end
if not export:run_export () then
	fail ("the export failed")
end
print ("exported: " .. export_dir)

-- Saved after the export, not before: an LV2 property set through Ardour
-- reaches the plug-in with a later process cycle, and only then is it in the
-- state that the plug-in hands over; the export has run many cycles.
if mode == "create" and Session:save_state ("") ~= 0 then
	fail ("cannot save the session")
end
if mode == "create" then
	print ("saved: " .. session_dir)
end

close_session ()
quit ()
