"""The demo sound pack's generator (tools/make-demo-pack.py) and its parts."""
