#!/usr/bin/env bash
# Draws the pictures and the notification sound of a new workspace (resources/).
# Needs ImageMagick and the Noto CJK fonts; run once, the results are committed.
set -euo pipefail
cd "$(dirname "$0")/.."
IM=/usr/bin/convert
SANS=$(fc-match -f '%{file}' 'Noto Sans CJK SC:style=Bold')
SANSR=$(fc-match -f '%{file}' 'Noto Sans CJK SC')
mkdir -p resources/images resources/AUDIO

# Login background, 1024 x 768: the form fields sit in the light card on the right.
$IM -size 1024x768 gradient:'#0b3d66'-'#1b7fa6' \
  -fill 'rgba(255,255,255,0.08)' -draw 'circle 180,600 180,900' \
  -fill 'rgba(255,255,255,0.06)' -draw 'circle 300,140 300,330' \
  -stroke 'rgba(255,255,255,0.35)' -strokewidth 2 -fill none \
  -draw 'arc 60,300 420,660 200,340' -draw 'arc 100,340 380,620 200,340' -draw 'arc 140,380 340,580 200,340' \
  -stroke none -fill 'rgba(255,255,255,0.92)' -draw 'roundrectangle 560,200 940,600 14,14' \
  -font "$SANS" -fill white -pointsize 46 -annotate +70+150 '澜川超声工作站' \
  -font "$SANSR" -fill '#cfe6f5' -pointsize 20 -annotate +72+190 'Lanchuan Ultrasound Workstation' \
  -font "$SANS" -fill '#0b3d66' -pointsize 26 -annotate +690+250 '系统登录' \
  -font "$SANSR" -fill '#cfe6f5' -pointsize 14 -annotate +70+740 '超声诊断 · 图像采集 · 报告打印' \
  -quality 92 resources/images/SoftUI.jpg

# Placeholder of a still whose file is missing.
$IM -size 160x120 xc:'#2b2b2b' -fill '#555555' -draw 'rectangle 50,30 110,80' \
  -fill '#2b2b2b' -draw 'polygon 55,75 75,50 90,68 98,58 108,75' \
  -font "$SANSR" -fill '#bbbbbb' -pointsize 16 -gravity south -annotate +0+8 '无图像' \
  -quality 90 resources/images/Empty.jpg

# Placeholder of a clip.
$IM -size 160x120 xc:'#1e2a38' -fill '#3c5a78' -draw 'roundrectangle 40,28 120,84 6,6' \
  -fill white -draw 'polygon 72,42 72,70 96,56' \
  -font "$SANSR" -fill '#d0d8e0' -pointsize 16 -gravity south -annotate +0+8 '动态图像' \
  -quality 90 resources/images/mpeg.jpg

# Notification: two short tones, 16-bit mono, 22 050 Hz.
python3 - <<'PY'
import math, struct, wave
rate = 22050
frames = bytearray()
for freq, ms in ((880, 90), (0, 30), (1320, 120)):
    n = rate * ms // 1000
    for i in range(n):
        env = min(1.0, i / 200, (n - i) / 400)
        v = int(12000 * env * math.sin(2 * math.pi * freq * i / rate)) if freq else 0
        frames += struct.pack('<h', v)
with wave.open('resources/AUDIO/Notify.wav', 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))
PY
