ardour {
	["type"]    = "dsp",
	name        = "Two-Capsule Test Signal",
	category    = "Utility",
	license     = "MIT",
	description = [[A dual-capsule take, made from the session position so that every export of the same range is the same: silence up to 0.5 s, then 1 s of a 1 kHz tone on the left (front capsule) only, then 1 s of a 400 Hz tone on the right (rear capsule) only, then silence. Each tone peaks at 0.25 (-12 dBFS) with 10 ms raised-cosine fades. The input is ignored.]]
}

-- check_export.py rebuilds these tones: keep the two in step.
local lead_in = 0.5
local stretch = 1.0
local amplitude = 0.25
local fade = 0.01
-- One tone per channel.
local tones = { { channel = 1, start = lead_in, frequency = 1000 },
                { channel = 2, start = lead_in + stretch, frequency = 400 } }

local rate = 48000

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_init (sample_rate)
	rate = sample_rate
end

local function tone_sample (tone, n)
	local first = math.floor (tone.start * rate + 0.5)
	local length = math.floor (stretch * rate + 0.5)
	local k = n - first
	if k < 0 or k >= length then
		return 0
	end
	local fade_length = math.max (1, math.floor (fade * rate + 0.5))
	local edge = math.min (k, length - 1 - k)
	local gain = 1
	if edge < fade_length then
		gain = 0.5 - 0.5 * math.cos (math.pi * edge / fade_length)
	end
	return amplitude * gain * math.sin (2 * math.pi * tone.frequency * k / rate)
end

-- Reused from cycle to cycle: the real-time Lua pool is small.
local channels = { {}, {} }

function dsp_run (ins, outs, n_samples)
	-- The position at the start of this cycle; export rolls from the range start.
	local position = Session:transport_sample ()
	for _, tone in ipairs (tones) do
		local samples = channels[tone.channel]
		for i = 1, n_samples do
			samples[i] = tone_sample (tone, position + i - 1)
		end
	end
	outs[1]:set_table (channels[1], n_samples)
	outs[2]:set_table (channels[2], n_samples)
end
