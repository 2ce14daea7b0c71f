# Larkbox for unattended use: syncs a backup database and exports it on a
# schedule, with the database and the export in volumes and the token in the
# environment (see README, "Running in a container").
#
#   docker build -t larkbox .
#   docker run -d --name larkbox -e LARKBOX_TOKEN=... -v larkbox-data:/data -v "$PWD/export:/export" larkbox

# Build: the command line only (no desktop window, no tests), optimised.
FROM debian:12 AS build
ENV DEBIAN_FRONTEND=noninteractive
RUN apt-get update -qq && apt-get install -y -qq --no-install-recommends \
      build-essential g++ cmake ninja-build pkg-config \
      thrift-compiler libthrift-dev libboost-dev \
      libcurl4-openssl-dev libssl-dev openssl ca-certificates \
      libsqlite3-dev liblzma-dev \
      nlohmann-json3-dev libcli11-dev libspdlog-dev libfmt-dev libcpp-httplib-dev \
      python3 \
    && rm -rf /var/lib/apt/lists/*
WORKDIR /src
COPY . .
# /usr is where the program looks for its shipped CA list.
RUN cmake -S . -B /build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLARKBOX_WERROR=ON \
      -DLARKBOX_BUILD_DESKTOP=OFF -DLARKBOX_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    && cmake --build /build --target larkbox larkbox_docs larkbox_ca_bundle \
    && DESTDIR=/stage cmake --install /build --strip

# Run: the program, its CA list and the libraries it links.
FROM debian:12-slim
ENV DEBIAN_FRONTEND=noninteractive
RUN apt-get update -qq && apt-get install -y -qq --no-install-recommends \
      libcurl4 libssl3 libsqlite3-0 liblzma5 libthrift-0.17.0 libfmt9 libcpp-httplib0.11 tini \
    && rm -rf /var/lib/apt/lists/*
COPY --from=build /stage/usr/ /usr/
COPY docker/scheduled-backup.sh /usr/local/bin/larkbox-scheduled-backup
# Inside a container the OAuth callback server listens on all interfaces,
# so a one-off sign-in can come through a published port (-p 10500:10500);
# unattended runs use a token instead.
ENV INSIDE_DOCKER_CONTAINER=1 \
    LARKBOX_DATABASE=/data/larkbox.db \
    LARKBOX_EXPORT_DIR=/export/enex \
    LARKBOX_INTERVAL=21600
# uid 1000 is the first user of most Linux hosts, so a bind-mounted export
# folder of that user is writable here and owned by the one who writes it
# (export refuses folders of other users).
RUN useradd --uid 1000 --user-group --create-home --home-dir /home/larkbox larkbox \
    && mkdir -p /data /export && chown larkbox:larkbox /data /export
USER larkbox
VOLUME ["/data", "/export"]
ENTRYPOINT ["/usr/bin/tini", "--", "/usr/local/bin/larkbox-scheduled-backup"]
