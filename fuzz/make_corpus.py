#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (fuzz/corpus/<target>/): valid
camera replies, stream parts and host documents in each target's input
layout (see the *Entry.h files). Run it again after changing a layout."""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def camera_commands():
    """The camera commands in the order of their enumeration, whose place the
    first byte of a camera_replies input names."""
    path = os.path.join(HERE, "..", "src", "camera", "CameraCommand.h")
    with open(path, encoding="utf-8") as header:
        text = header.read()
    body = re.search(r"enum class CameraCommand\b[^{]*\{(.*?)\};", text, re.S)
    if not body:
        sys.exit("make_corpus.py: no CameraCommand enumeration in " + path)
    names = re.findall(r"^\s*(\w+)\s*,", re.sub(r"//[^\n]*", "", body.group(1)), re.M)
    if "None" not in names:
        sys.exit("make_corpus.py: CameraCommand has no closing None in " + path)
    return names[:names.index("None")]


COMMANDS = camera_commands()

OLDER_CAMERA = (
    b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
    b"supportmultiprofile=0\r\nOEMMaker=\"Corvane Systems\"\r\nOEMModel=\"ZT-9150\"\r\n"
    b"SoftwareVersion=0x0105\r\nNetMAC=00:0A:0B:0C:0D:0E\r\nSupportBrightness=1\r\nSupportContrast=1\r\n"
    b"SupportSaturation=0\r\nSupportHue=1\r\nSupportSharpness=1\r\nSupportMPEG4=1\r\nSupportAudio=1\r\n"
    b"VideoValid=1\r\nSupportRS485=1\r\nMaxBrightness=255\r\nBrightness=128\r\nMaxSaturation=10\r\n"
    b"Saturation=3\r\nMaxContrast=10\r\nContrast=5\r\nMaxHue=0\r\nHue=40\r\nMaxSharpness=7\r\nSharpness=7\r\n"
    b"LiveQuality=2\r\nLiveResolution=1\r\nMPEG4Quality=3\r\nMPEG4Resolution=2\r\nMPEG4FrameRate=3\r\n"
    b"VideoMode=1\r\nFormat=1\r\nAudoiBufferSize=2048\r\nAudioEnable=1\r\nSupportMotion=2\r\n"
    b"MotionXBlock=12\r\nMotionYBlock=10\r\nMotionBlock=\"f00100\"\r\nMotionSensitivity=3\r\n"
    b"SupportMaskArea=1\r\nMaxMaskArea=4\r\nMaskArea00=\"1,0,10,20,300,200,0\"\r\nSNTPFQDN=time.invalid\r\n")

NEWER_CAMERA = (
    b"HTTP/1.1 200 OK\r\n\r\nsupportmultiprofile=1\r\nOEMMaker=Other\r\nOEMModel=NX-200\r\n"
    b"softwareversion=0x020a\r\nmacaddress=\"00:11:22:33:44:55\"\r\nSupportBrightness=1\r\nsupportcontrast=1\r\n"
    b"maxcontrast=200\r\ncontrast=50\r\nsupportaudio=1\r\nsupportmpeg4=0\r\nVideoValid=1\r\nsupportrs485=1\r\n"
    b"videomode=2\r\nformat=0\r\nsupportmotion=1\r\nmotioncvalue=35\r\nmotionpercentage=0\r\n"
    b"supportmaskarea=1\r\nmaxmaskarea=1\r\nmaskarea=10000000027f1df;000000000000000\r\nsntpip=127.0.0.1\r\n")

PROFILE_SETTINGS = (
    b"HTTP/1.1 200 OK\r\n\r\nOK profile1ratename=25;;5\r\n"
    b"OK profile1resolutionname=640x480;320x240;1280x720;720x1280\r\nOK getprofile1format=H.264\r\n"
    b"OK profile1resolution=1280x720\r\nOK profile1rate=15\r\nOK profile1qmode=1\r\nOK getprofile1quality=2\r\n"
    b"OK getprofile1bps=512K\r\nOK getprofile1xsize=640\r\nOK getprofile1ysize=480\r\n"
    b"OK motionblock=FFFFFFFF0000000080000000\r\nOK motioncvalue=42\r\nOK motionpercentage=0\r\n"
    b"OK maskarea=000000000000000\r\nOK audiotype=G.726\r\nOK audioinenable=1\r\n")


def reply_seed(command, shape, *replies):
    return bytes([COMMANDS.index(command), shape]) + b"\0".join(replies)


MULTI, NO_INPUT, MPEG4 = 0x01, 0x02, 0x04


def profile(number):
    return number << 3


def count(number):
    return number << 5


CAMERA_REPLIES = {
    "older-system-information": reply_seed("SystemInformation", 0, OLDER_CAMERA),
    "newer-system-information-and-profile-walk": reply_seed(
        "SystemInformation", MULTI, NEWER_CAMERA, b"OK\r\n", b"OK\r\n", b"OK getnumprofile=3\r\n",
        b"OK supportprofile1=0\r\n", b"OK supportprofile2=1\r\n"),
    "profile-walk": reply_seed(
        "GetMultiprofileNumbers", MULTI, b"OK getnumprofile=3\r\n", b"OK supportprofile1=0\r\n",
        b"OK supportprofile2=1\r\n", PROFILE_SETTINGS.replace(b"profile1", b"profile2")),
    "now-profile-settings": reply_seed("GetNowProfileSettings", MULTI | profile(1) | count(4), PROFILE_SETTINGS),
    "video-format": reply_seed("GetVideoFormat", 0, b"HTTP/1.1 200 OK\r\n\r\nOK getformat=1\r\n"),
    "quality": reply_seed("GetQuality", 0, b"OK getlivequality=3\r\n"),
    "mpeg4-resolution": reply_seed("GetResolution", MPEG4, b"HTTP/1.1 200 OK\r\n\r\nOK mpeg4resolution=1\r\n"),
    "jpeg-resolution": reply_seed("GetResolution", 0, b"OK getliveresolution=2\r\n"),
    "error-line": reply_seed("SetBrightness", 0, b"HTTP/1.1 200 OK\r\n\r\nNG brightness\r\n"),
    "camera-name": reply_seed("SetCameraName", 0, b"OK\r\n", b"OK gettitle=Lobby\r\n"),
    "unauthorized": reply_seed(
        "SystemInformation", 0,
        b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\nOEMMaker=Other\r\n"),
    "rate-steps": reply_seed("GetMultiprofileRateStepNames", MULTI | profile(1), b"OK profile1ratename=25;;5\r\n"),
    "resolution-names": reply_seed(
        "GetMultiprofileResolutionNames", MULTI | profile(1),
        b"OK profile1resolutionname=640x480;320x240;1280x720;720x1280\r\n"),
    "profile-rate-set": reply_seed(
        "SetMultiprofileRate", MULTI | profile(1), b"OK profile1rate=15\r\n", PROFILE_SETTINGS),
    # Lists as long as the control connection's 64 KB buffer allows.
    "thirty-thousand-resolutions": reply_seed(
        "GetMultiprofileResolutionNames", MULTI | profile(1), b"OK profile1resolutionname=" + b"x;" * 30000 + b"\r\n"),
    "long-rate-steps": reply_seed(
        "GetNowProfileSettings", MULTI | profile(1) | count(2), b"OK profile1ratename=" + b"7;" * 30000 + b"\r\n"),
    "ten-thousand-error-lines": reply_seed("SetBrightness", 0, b"HTTP/1.1 200 OK\r\n\r\n" + b"NG brightness\r\n" * 4000),
    # A server's own framing: an interim response, a chunked body, a length.
    "chunked-system-information": reply_seed(
        "SystemInformation", 0, b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        + b"".join(b"%x;n=1\r\n%s\r\n\r\n" % (len(line) + 2, line) for line in OLDER_CAMERA.split(b"\r\n\r\n", 1)[1].split(b"\r\n")[:20])
        + b"0\r\nX-Trailer: 1\r\n\r\n"),
    "keep-alive-length": reply_seed(
        "GetVideoFormat", 0, b"HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: keep-alive\r\n\r\nOK getformat=1\r\n"),
    "names-xml-forbids": reply_seed(
        "SystemInformation", 0, b"HTTP/1.1 200 OK\r\n\r\nOEMModel=Gate\xef\xbf\xbe\r\nNetMAC=00:0A\xef\xbf\xbf\r\n"
        b"SoftwareVersion=\x01\x02\r\n"),
}

JPEG_BODY = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"
X_TIME = b"X-Time: 2011-03-04 05:06:07\r\n"
TIMESTAMP = b"X-Timestamp: 1300000000990\r\n"


def mjpeg_header():
    return (b"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--myboundary\r\n"
            b"\r\n--myboundary\r\n")


def single_part(kind, payload, extra):
    return (b"Content-Type: " + kind + b"\r\nContent-Length: " + str(len(payload)).encode() + b"\r\n" + extra +
            b"\r\n" + payload + b"\r\n\r\n--myboundary\r\n")


def profile_header():
    return b"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--myboundary\r\n\r\n"


def profile_part(kind, payload, extra):
    return (b"--myboundary\r\nContent-Type: " + kind + b"\r\nContent-Length: " + str(len(payload)).encode() +
            b"\r\n" + extra + b"\r\n" + payload + b"\r\n")


def nal(kind, body):
    return b"\x00\x00\x00\x01" + bytes([kind]) + body


MPEG4_CONFIG = b"\x00\x00\x01\x01\x00\x00\x01\x20" + b"vol" + b"\x00\x00\x01\xb6"

STREAMS = {
    # parser index, stream
    "jpeg": (0, mjpeg_header() + single_part(b"image/jpeg", JPEG_BODY, b"X-Tag: 10\r\n" + X_TIME) +
             single_part(b"audio/wav", b"pcm", b"X-Tag: 11\r\n" + X_TIME) +
             single_part(b"image/jpeg", b"two", b"X-Tag: 12\r\nX-Alarm: 8\r\n" + X_TIME) +
             single_part(b"image/jpeg", b"three", b"X-Tag: 50\r\nX-Alarm: 16\r\n" + X_TIME) +
             single_part(b"image/jpeg", b"four", b"X-Tag: 51\r\nX-Time: 2011-03-04 05:06:08\r\n")),
    "mpeg4": (1, b"HTTP/1.0 200 OK\r\n\r\n" + single_part(b"image/mpeg4", b"lost", X_TIME) +
              single_part(b"image/mpeg4", MPEG4_CONFIG + b"key1", b"X-Tag: 1\r\n" + X_TIME) +
              single_part(b"audio/wav", b"pcm1", b"X-Tag: 1\r\n") +
              single_part(b"image/mpeg4", b"d1", b"X-Alarm: 8\r\n") +
              single_part(b"audio/wav", b"pcm2", b"X-Tag: 2\r\n") +
              single_part(b"image/mpeg4", MPEG4_CONFIG + b"key2", b"X-Tag: 3\r\n")),
    "profile-jpeg": (2, profile_header() + profile_part(b"image/jpeg", JPEG_BODY, TIMESTAMP) +
                     profile_part(b"image/jpeg", b"j2", b"X-Status: 00010001\r\n" + TIMESTAMP) +
                     profile_part(b"application/x", b"skip", TIMESTAMP) + profile_part(b"image/jpeg", b"j3", b"")),
    "profile-h264": (3, profile_header() + profile_part(b"video/x-h264", nal(0x41, b"before"), TIMESTAMP) +
                     profile_part(b"video/x-h264", nal(0x67, b"sps"), TIMESTAMP + b"X-Status: 00010000\r\n") +
                     profile_part(b"audio/x-adpcm", b"\x12\x34\x56", TIMESTAMP) +
                     profile_part(b"video/x-h264", nal(0x65, b"idr"), TIMESTAMP) +
                     profile_part(b"audio/x-mulaw", b"mu", TIMESTAMP) +
                     profile_part(b"video/x-h264", nal(0x41, b"p"), b"X-Status: 00000100\r\n")),
}


def stream_seeds():
    seeds = {}
    for name, (parser, stream) in STREAMS.items():
        # 4 KiB buffer; whole, then in reads of 1, 7 and 100 bytes
        seeds[name + "-whole"] = bytes([parser, 15, 0]) + stream
        seeds[name + "-reads"] = bytes([parser, 15, 3, 0, 6, 99]) + stream
    # a 25 frames per second JPEG stream in a buffer that its parts overflow
    seeds["jpeg-pal-small-buffer"] = bytes([0x04, 0, 1, 31]) + STREAMS["jpeg"][1]
    # built streams: good parts around each kind of spoiled one, whole and
    # in reads of 1 and 13 bytes
    for form, name in enumerate(["jpeg", "mpeg4", "profile-jpeg", "profile-h264"]):
        script = bytes([0, 20, 6, 3, 1, 40])
        for spoil in range(7, 16):
            script += bytes([spoil, 2 + spoil, 2, 30, 6, 5])
        seeds[name + "-built-whole"] = bytes([0x80 | form, 63, 0]) + script
        seeds[name + "-built-reads"] = bytes([0x80 | form, 63, 2, 0, 12]) + script
        # the same in the standard framings (bits 2-3), some chunked (bit 5,
        # then a byte for the chunk sizes: bit 6 of it, chunks of one size),
        # some read through the shared buffer (bit 6), with payloads ending in
        # line ends and dashes
        tails = bytes([0, 0x2F, 1, 0x2E, 0, ord("-"), 2, 0x0D, 0, 0x0A])
        for framing in range(4):
            mode = 0x80 | form | framing << 2 | (framing & 1) << 5 | (framing & 2) << 5
            chunking = bytes([0x45 if framing & 2 else 0x07]) if framing & 1 else b""
            seeds["%s-built-framing%d" % (name, framing)] = bytes([mode, 63, 2, 0, 12]) + chunking + script + tails
    # a server's chunked response in chunks of 5 bytes, read in 7-byte reads
    body = b"--myboundary\r\n" + STREAMS["jpeg"][1].split(b"--myboundary\r\n", 1)[1]
    coded = b"".join(b"%x\r\n" % len(body[i:i + 5]) + body[i:i + 5] + b"\r\n" for i in range(0, len(body), 5))
    seeds["jpeg-chunked-reads"] = (bytes([0, 15, 1, 6]) + b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                   b"Content-Type: multipart/x-mixed-replace; boundary=myboundary\r\n\r\n" +
                                   coded + b"0\r\n\r\n")
    return seeds


DEVICES_HEAD = b"<?xml version=\"1.0\" ?><Ostrel Delta=\"1\"><Devices ID=\"2490368\">"
DEVICES_TAIL = b"</Devices></Ostrel>"


def configuration(devices):
    return DEVICES_HEAD + devices + DEVICES_TAIL


def command(devices):
    return b"<Ostrel><Devices ID=\"2490368\">" + devices + b"</Devices></Ostrel>"


FULL_DEVICE = (
    b"<Device Number=\"1\" Enabled=\"1\" ipAddress=\"127.0.0.1\" username=\"root\" password=\"pw\" OEM=\"\" "
    b"Name=\"Lobby\" Serial=\"\" Firmware=\"\" Port=\"8080\">"
    b"<Video Inputs=\"1\"><Input Number=\"0\" Brightness=\"60\" Hue=\"40\" Contrast=\"50\" Saturation=\"30\" "
    b"Sharpness=\"70\"><Mask Left=\"10\" Width=\"20\" Top=\"30\" Height=\"40\"/></Input></Video>"
    b"<Audio Inputs=\"1\"><Input Number=\"0\" Enabled=\"1\"/></Audio>"
    b"<Codec MaxStandard=\"0\" MinStandard=\"0\"><Encoder Number=\"0\"><Channel Number=\"0\" Framerate=\"12\" "
    b"Quality=\"5\" Width=\"720\" Height=\"480\" Sensitivity=\"7\" Mask=\"~~~~~~~~~~~~~~~~\"/></Encoder></Codec>"
    b"<PTZ Enabled=\"1\"><Presets TourEnabled=\"1\" TourDwell=\"5\" TourIdle=\"9\">"
    b"<Preset Number=\"2\" Name=\"Door\"><Tour Position=\"3\"/><Tour Position=\"7\"/></Preset>"
    b"<Preset Number=\"3\" Name=\"Gate\"/></Presets></PTZ>"
    b"<Trigger Inputs=\"1\" Outputs=\"1\"><Input Name=\"Door\" Number=\"0\" NormallyClosed=\"1\"/>"
    b"<Output Name=\"Siren\" Number=\"0\" NormallyLow=\"0\"/></Trigger></Device>")

# bits 0-5: that document is a command; bit 6: the first piece is the
# configuration file; bit 7: open the saved file twice more
FILE, REOPEN = 0x40, 0x80

SAVED_REPORT = (
    b"<?xml ?>\n<Ostrel Delta=\"0\">\n    <Devices ID=\"2490368\" Description=\"TAV\" MaxDevices=\"255\" "
    b"DefaultUsername=\"root\" DefaultPassword=\"Vespo\" SecondsPerConnect=\"60\" DefaultPort=\"80\">\n"
    b"        <OEM Description=\"Corvane\" DefaultUsername=\"admin\" DefaultPassword=\"5273\" />\n"
    b"        <Device Number=\"4\" Enabled=\"1\" ipAddress=\"127.0.0.4\" username=\"root\" password=\"pw\" "
    b"OEM=\"\" Name=\"Gate\" Serial=\"00-11-22-33-44-55\" Firmware=\"2.10\" Port=\"80\">\n"
    b"            <Video Inputs=\"1\">\n                <Input Number=\"0\" Name=\"Camera\">\n"
    b"                    <Motion PreMotion=\"1000\" PostMotion=\"1000\" />\n"
    b"                    <Schedule>\n                        <Entry FirstHour=\"0\" LastHour=\"167\" Record=\"1\" />\n"
    b"                    </Schedule>\n                    <DigPTZ>\n                        <Presets MaxPresets=\"10\" />\n"
    b"                    </DigPTZ>\n                </Input>\n            </Video>\n"
    b"            <Audio Inputs=\"1\">\n                <Input Number=\"0\" Name=\"Audio\">\n"
    b"                    <Schedule>\n                        <Entry FirstHour=\"0\" LastHour=\"167\" Record=\"0\" />\n"
    b"                    </Schedule>\n                </Input>\n            </Audio>\n"
    b"            <Codec MaxStandard=\"0\" MinStandard=\"0\">\n"
    b"                <Framerate Steps=\"1,5,10,15,20,25,30\" />\n"
    b"                <Resolution Width=\"360\" Height=\"240\" Name=\"360x240\" />\n"
    b"                <Encoder Number=\"0\" Running=\"0\">\n"
    b"                    <Channel Number=\"0\" Enabled=\"1\" Standard=\"0\" Width=\"360\" Height=\"240\" "
    b"Framerate=\"30\" Quality=\"1\" ID=\"2491392\" Mask=\"________________________________\" MaskWidth=\"30\" "
    b"MaskHeight=\"30\" MaskPitch=\"3\" Sensitivity=\"0\" />\n"
    b"                    <AudioChannel Number=\"0\" Enabled=\"0\" Standard=\"0\" SampleRate=\"8000\" "
    b"BufSizeSamples=\"4096\" ID=\"2491408\" />\n                </Encoder>\n            </Codec>\n"
    b"            <Trigger Inputs=\"1\" Outputs=\"1\" />\n        </Device>\n    </Devices>\n</Ostrel>\n")

HOST_DOCUMENTS = {
    "saved-configuration-file": bytes([FILE | REOPEN]) + SAVED_REPORT,
    "full-device": bytes([REOPEN]) + configuration(FULL_DEVICE),
    "report-sent-back": bytes([REOPEN]) + configuration(
        b"<Device Number=\"2\" Enabled=\"0\" ipAddress=\"127.0.0.2\" username=\"\" password=\"\" OEM=\"Corvane\" "
        b"Name=\"\" Serial=\"\" Firmware=\"\" Port=\"80\"><Video Inputs=\"1\" /><Audio Inputs=\"1\" />"
        b"<Codec MaxStandard=\"0\" MinStandard=\"0\"><Framerate Steps=\"1,5,10,15,20,25,30\" />"
        b"<Resolution Width=\"360\" Height=\"240\" Name=\"360x240\" /><Encoder Number=\"0\" Running=\"0\" />"
        b"</Codec><Trigger Inputs=\"1\" Outputs=\"1\" /></Device>"),
    "remove-and-add": bytes([0]) + configuration(
        b"<Device Number=\"2\" ipAddress=\"\"/><Device Number=\"5\" ipAddress=\"127.0.0.5\" Enabled=\"1\"/>"),
    "globals": bytes([REOPEN]) + b"<Ostrel Delta=\"0\"><Servers><Server><Globals IPCameraNTPAddress=\"127.0.0.9\" "
               b"SecondsPerConnect=\"30\"/></Server></Servers></Ostrel>",
    "ptz-commands": bytes([0x03]) + command(
        b"<Device Number=\"1\"><Video><Input Number=\"0\" Opcode=\"34\" Parm=\"5\"/></Video></Device>") + b"\0" +
        b"<Ostrel><PTZ ID=\"2490368\"><Devices ID=\"2490368\"><Device Number=\"256\"><Video>"
        b"<Input Number=\"0\" Opcode=\"32\" Parm=\"0\"/></Video></Device></Devices></PTZ></Ostrel>",
    "alarm-output-and-mark": bytes([0x01]) + command(
        b"<Device Number=\"1\"><Trigger><Output Number=\"0\" Time=\"1300000000\" Milliseconds=\"500\" "
        b"Action=\"1\" Alarm=\"1\"/></Trigger><Video><Input Number=\"0\" Context=\"0\" Time=\"1300000000\" "
        b"Milliseconds=\"0\" Action=\"2\" Record=\"1\"/></Video></Device>"),
    # Recipes for large documents: byte 1, the shape, the count / 4, the text
    # (no zero byte in them: it would end the document; shape 7 is shape 0).
    "many-attributes": bytes([0]) + b"\x01\x07" + (50000 // 4).to_bytes(2, "big") + b"v",
    "long-osd": bytes([0]) + b"\x01\x01" + (20000 // 4).to_bytes(2, "big") + b"&#x1;text",
    "long-schedule": bytes([REOPEN]) + b"\x01\x02" + (2052 // 4).to_bytes(2, "big") + b"1",
    "many-devices": bytes([0]) + b"\x01\x03" + (1028 // 4).to_bytes(2, "big") + b"127.0.0.1",
    "many-presets": bytes([REOPEN]) + b"\x01\x04" + (1028 // 4).to_bytes(2, "big") + b"&#233;",
    "many-ptz-commands": bytes([0x01]) + b"\x01\x05" + (4000 // 4).to_bytes(2, "big"),
    "many-alarm-holds": bytes([0x01]) + b"\x01\x06" + (4000 // 4).to_bytes(2, "big"),
    "configuration-then-command": bytes([0x02]) + configuration(
        b"<Device Number=\"1\"><Codec><Encoder><Channel Number=\"0\" Sensitivity=\"3\"/></Encoder></Codec>"
        b"</Device>") + b"\0" + command(b"<Device Number=\"2\"><Video><Input Number=\"0\" Opcode=\"1\" Parm=\"2\"/>"
                                       b"</Video></Device>"),
}


def mask_seed(reader, first, second, text):
    return bytes([reader, first, second]) + text


MASK_TEXTS = {
    "host-mask-text": mask_seed(0, 24, 0, b"~~~~~~~~~~~~ ~~ ~~~~~~~~~~~~~~~"),
    "camera-block-text": mask_seed(1, 12, 10, b"f00100fff000fff000fff000fff000"),
    "profile-block-text": mask_seed(2, 0, 0, b"FFFFFFFF0000000080000000" * 3),
    "input-masks": mask_seed(3, 1, 0x30, b"~~~~~~~~~~~~~~~~~~~~~~~~"),
    "profile-lists": mask_seed(4, 0, 0, b"640x480;320x240;1280x720;720x1280"),
    "older-system-information": mask_seed(5, 12, 10, b"\"1,0,10,20,300,200,0\""),
    "newer-system-information": mask_seed(6, 1, 0, b"10000000027f1df;000000000000000"),
    "now-profile-settings": mask_seed(7, 0, 0, b"1280x720"),
}


def write(target, seeds):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)


def main():
    write("camera_replies", CAMERA_REPLIES)
    write("stream_parts", stream_seeds())
    write("host_documents", HOST_DOCUMENTS)
    write("mask_texts", MASK_TEXTS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
