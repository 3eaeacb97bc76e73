#!/usr/bin/env bash
# Serves a local forum of generated member-ranking pages with nginx (for
# benchmarks: static and fast, unlike the acting demo forum), in the
# foreground: serve-forum.sh PORT DIR. DIR/www/forum holds <page>.html; the
# member-ranking path picks the page by its pn parameter, and past the last
# page serves page 1 again, as the real member lists do.
set -euo pipefail
port=$1 dir=$2
mkdir -p "$dir/temp"
cat > "$dir/nginx.conf" <<CONF
daemon off;
master_process off;
error_log $dir/error.log;
pid $dir/nginx.pid;
events { worker_connections 64; }
http {
  access_log $dir/access.log;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  types { text/html html; }
  server {
    listen 127.0.0.1:$port;
    root $dir/www;
    location = /f/like/furank { try_files /forum/\$arg_pn.html /forum/1.html; }
  }
}
CONF
exec nginx -p "$dir" -c "$dir/nginx.conf"
