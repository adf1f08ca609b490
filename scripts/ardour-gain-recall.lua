-- Headless check in Ardour 7 (ardour7-lua, dummy audio back end) in two runs, as a user closes
-- Ardour and opens the session again:
--   save:   a session with one stereo track holding the LV2 plug-in, "Output Gain" set to
--           -12 dB and the session saved;
--   reopen: the session opened again; the control Ardour shows for the gain must read -12 dB.
-- Usage: ardour7-lua ardour-gain-recall.lua SESSION_FOLDER save|reopen
-- Run it with a scratch HOME and LV2_PATH naming the folder that holds the built bundle
-- (scripts/plugin-check.sh ardour does both). Exit status 0 on success.
-- (One process that closes and loads the session again crashes inside Ardour 7.3's audio
-- thread, in its tempo map, whatever plug-in the track holds.)

local folder = arg and arg[1]
local step = arg and arg[2]
local usage = "usage: ardour7-lua ardour-gain-recall.lua SESSION_FOLDER save|reopen"
if folder == "-h" or folder == "--help" then
	print (usage)
	os.exit (0)
end
if not folder or (step ~= "save" and step ~= "reopen") then
	print (usage)
	os.exit (2)
end

local uri = "https://orvanel.com/plugins/VEQ2Processor"
local wanted = -12

-- Leaves at once with the engine stopped: closing a session, the interpreter's own end or an
-- exit while the audio thread runs can hang or crash inside Ardour.
local function leave (status)
	AudioEngine:stop (false)
	os.exit (status)
end

local function check (condition, message)
	if not condition then
		print ("ardour: " .. message)
		leave (1)
	end
end

local function gain_control (session)
	local route = session:route_by_name ("VEQ2")
	check (route and not route:isnil (), "no track VEQ2")
	local insert = route:nth_plugin (0):to_insert ()
	check (not insert:isnil (), "no plug-in on the track")
	local automatable = insert:to_automatable ()
	for p in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (p, false)
		if not control:isnil () and string.find (control:name (), ":OutputGain", 1, true) then
			return control
		end
	end
	check (false, "the plug-in shows no Output Gain control")
end

AudioEngine:set_backend ("None (Dummy)", "", "")
check (AudioEngine:start (false) == 0, "the dummy audio back end did not start")

if step == "save" then
	local session = create_session (folder, "recall", 48000)
	check (session, "no session created in " .. folder)
	local tracks = session:new_audio_track (2, 2, nil, 1, "VEQ2", ARDOUR.PresentationInfo.max_order,
	                                        ARDOUR.TrackMode.Normal, true)
	local plugin = ARDOUR.LuaAPI.new_plugin (session, uri, ARDOUR.PluginType.LV2, "")
	check (not plugin:isnil (), "the LV2 plug-in " .. uri .. " was not found (LV2_PATH?)")
	tracks:front ():add_processor_by_index (plugin, 0, nil, true)

	gain_control (session):set_value (wanted, PBD.GroupControlDisposition.NoGroup)
	ARDOUR.LuaAPI.usleep (300000) -- the plug-in takes the value in the next cycles
	print ("Output Gain before saving: " .. gain_control (session):get_value () .. " dB")
	check (session:save_state ("", false, false, false, false, false) == 0, "the session was not saved")
	leave (0)
end

local session = load_session (folder, "recall")
check (session, "the saved session did not open again")
ARDOUR.LuaAPI.usleep (500000) -- the plug-in runs and reports its values
local reading = gain_control (session):get_value ()
print ("Output Gain after reopening: " .. reading .. " dB")
leave (math.abs (reading - wanted) < 0.01 and 0 or 1)
