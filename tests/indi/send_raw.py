#!/usr/bin/env python3
"""Sends one new...Vector message as it is written, values not checked, the way a faulty client
could (indi_setprop checks its values first). Usage:
send_raw.py DEVICE PROPERTY number|switch|text ELEMENT=VALUE... [--port N]"""
import socket
import sys
import time
from xml.sax.saxutils import escape, quoteattr

args = sys.argv[1:]
port = 7624
if "--port" in args:
    i = args.index("--port")
    port = int(args[i + 1])
    del args[i:i + 2]
device, prop, kind, *pairs = args
tag = {"number": "Number", "switch": "Switch", "text": "Text"}[kind]
body = "".join(f"<one{tag} name={quoteattr(k)}>{escape(v)}</one{tag}>" for k, v in (p.split("=", 1) for p in pairs))
message = f"<new{tag}Vector device={quoteattr(device)} name={quoteattr(prop)}>{body}</new{tag}Vector>\n"
with socket.create_connection(("127.0.0.1", port)) as s:
    s.sendall(message.encode())
    time.sleep(0.3)
